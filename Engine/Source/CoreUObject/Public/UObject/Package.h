// UPackage: an object that only groups other objects. The transient package (GetTransientPackage) is the root
// that owns every object made without an outer. Game thread.
#pragma once

#include "UObject/Object.h"

class UPackage : public UObject
{
	GENERATED_CLASS(UPackage, UObject)
};
