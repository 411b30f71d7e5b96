// Base of the classes that only hold static functions for the content (function libraries). Never made.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class UBlueprintFunctionLibrary : public UObject
{
	GENERATED_CLASS(UBlueprintFunctionLibrary, UObject)
};
