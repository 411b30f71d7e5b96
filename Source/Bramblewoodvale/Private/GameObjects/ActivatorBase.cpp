/*
 * Turns a local trigger into a network request, and a received activation into a call on the
 * target object. The two directions are separate: a request only goes out through the manager, and
 * the target reacts when ActivateEvent_Implementation is called. BeginPlay must have run before a
 * request, since it fills in the chunk coordinates sent along.
 */
#include "GameObjects/ActivatorBase.h"

#include "Components/SceneComponent.h"
#include "GameObjects/GameObjectBase.h"
#include "GameObjects/GameObjectsManager.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

IMPLEMENT_CLASS(AActivatorBase);
IMPLEMENT_INTERFACE(UActivatable);

AActivatorBase::AActivatorBase()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AActivatorBase::BeginPlay()
{
	Super::BeginPlay();
	const bool bHasRoot = GetRootComponent() != nullptr;
	// Read once, so the coordinates sent later are those of the starting place even if the actor
	// moves.
	OriginalLocation = bHasRoot ? GetActorLocation() : FVector::ZeroVector;
	// The class default object's offset, not the world's: chunk coordinates are those of the unshifted world.
	if (const UVoxelWorldSubsystem* Defaults = GetDefault<UVoxelWorldSubsystem>())
	{
		Defaults->CalculateChunkCoordinatesAtWorldLocation(OriginalLocation, ChunkX, ChunkY, ChunkZ);
	}
}

void AActivatorBase::RequestActivation_Implementation()
{
	FGameObjectState State;
	State.Version = 1;
	State.bIsActive = true;
	RequestActivationWithState_Implementation(State);
}

void AActivatorBase::RequestActivationWithState_Implementation(const FGameObjectState& NewState)
{
	// Until a manager is set, a request is dropped silently.
	if (IsValid(GameObjectsManager))
	{
		GameObjectsManager->SendActivationRequest(MapID, ChunkX, ChunkY, ChunkZ, ActivatorUUID, static_cast<int16>(EventType), NewState);
	}
}

void AActivatorBase::ActivateEvent_Implementation(const FGameObjectState& NewState)
{
	if (IsValid(TargetObject))
	{
		TargetObject->ActivateGameObject(NewState);
	}
}
