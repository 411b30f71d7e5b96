// Static functions for content that bridge Troupe instances and ordinary components: turning an instance's meshes
// into skeletal mesh components (to hand it over to full skeletal animation) and spawning a free-standing
// component. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"
#include "Math/Transform.h"
#include "TroupeInstanceHandle.h"

class UActorComponent;
class UClass;
class USkeletalMeshComponent;

class UTroupeFunctionLib : public UBlueprintFunctionLibrary
{
	GENERATED_CLASS(UTroupeFunctionLib, UBlueprintFunctionLibrary)

public:
	// One registered component per attached mesh of the instance, the first at the instance's transform and the
	// rest attached to it, the first playing what the instance plays; null (and nothing created) without a Troupe
	// world, for a stale handle, without a collection or without attached meshes.
	static USkeletalMeshComponent* ConstructSkeletalMeshComponents(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		UObject* Outer, bool bSetCustomPrimitiveDataFloat);
	// A component of Class registered in the context's world with no owner; a scene component is placed at
	// Transform in absolute space. Null for a class that is no concrete component class, or without a world.
	static UActorComponent* SpawnComponent(const UObject* WorldContextObject, UClass* Class, const FTransform& Transform);
};
