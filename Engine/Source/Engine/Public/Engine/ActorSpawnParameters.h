// Options of one actor spawn (UWorld::SpawnActor): name, owner, instigator, collision handling, deferred
// construction and object flags. A plain value filled by the caller on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/EngineTypes.h"

class AActor;
class APawn;

struct FActorSpawnParameters
{
	// Empty: a unique name "<ClassName>_<N>" is made. A name already used by a live actor of the world fails
	// the spawn.
	std::string Name;
	// When set, the new actor copies nothing from it; it is accepted because the game code sets it.
	AActor* Template = nullptr;
	AActor* Owner = nullptr;
	APawn* Instigator = nullptr;
	ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::Undefined;
	// Stops after construction and component registration; the caller finishes with AActor::FinishSpawning.
	bool bDeferConstruction = false;
	bool bNoFail = false;
	bool bAllowDuringConstructionScript = true;
	EObjectFlags ObjectFlags = RF_NoFlags;
};
