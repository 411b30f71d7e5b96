// Base of the content's user-interface widgets. There is no widget tree on this platform: a widget is an object
// the content creates and draws itself; native code holds it and calls its interfaces. Game thread.
#pragma once

#include "CoreUObjectMinimal.h"

class UUserWidget : public UObject
{
	GENERATED_CLASS(UUserWidget, UObject)
};
