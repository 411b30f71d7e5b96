// Base of project settings objects: the class default object is the one instance that counts, filled from the
// project's config section named by GetSectionName (read with FConfigCacheIni by the subclass, which knows its
// fields). Read on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <string>

class UDeveloperSettings : public UObject
{
	GENERATED_CLASS(UDeveloperSettings, UObject)

public:
	UDeveloperSettings();

	// The settings group: "Project" (the default) or "Plugins".
	virtual std::string GetContainerName() const { return "Project"; }
	virtual std::string GetCategoryName() const { return "Game"; }
	// Config section; by default the class name without its prefix.
	virtual std::string GetSectionName() const;
	// The config file's short name ("Game" for Config/DefaultGame.ini).
	virtual std::string GetConfigName() const { return "Game"; }
};
