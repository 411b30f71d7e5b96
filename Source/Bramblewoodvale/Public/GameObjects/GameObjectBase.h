// Base of every object an activator can switch (doors, lights, rods, checkpoints): holds the object's state and
// takes new states through ActivateGameObject. Placed or spawned in the level; game thread only.
#pragma once

#include "GameFramework/Actor.h"
#include "GameObjects/GameObjectTypes.h"
#include "Voxels/Core/OriginRebasable.h"

class AGameObjectBase : public AActor, public IOriginRebasable
{
	GENERATED_CLASS(AGameObjectBase, AActor)

public:
	AGameObjectBase();

	virtual void ActivateGameObject(const FGameObjectState& NewState);
	FGameObjectState GetGameObjectState() const { return State; }
	virtual FVector GetActorOriginalLocation_Implementation() const override { return OriginalLocation; }

	virtual void BeginPlay() override;

protected:
	virtual void SetGameObjectState(const FGameObjectState& NewState);

	FGameObjectState State;
	FVector OriginalLocation = FVector::ZeroVector;
};
