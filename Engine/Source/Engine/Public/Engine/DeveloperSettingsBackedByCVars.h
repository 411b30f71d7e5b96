// Settings whose fields are mirrored by console variables; the subclass registers its variables. Read on the
// game thread.
#pragma once

#include "Engine/DeveloperSettings.h"

class UDeveloperSettingsBackedByCVars : public UDeveloperSettings
{
	GENERATED_CLASS(UDeveloperSettingsBackedByCVars, UDeveloperSettings)

public:
	UDeveloperSettingsBackedByCVars();
};
