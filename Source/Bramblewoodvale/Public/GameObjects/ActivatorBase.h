// Base of the level actors that switch a game object: sends activations for its target through the level's
// game-objects manager (which gives it its id at begin play) and passes received states on to the target.
// Game thread only.
#pragma once

#include "GameFramework/Actor.h"
#include "GameObjects/Activatable.h"
#include "Voxels/Core/OriginRebasable.h"

#include <string>

class AGameObjectBase;
class AGameObjectsManager;

class AActivatorBase : public AActor, public IActivatable, public IOriginRebasable
{
	GENERATED_CLASS(AActivatorBase, AActor)

public:
	AActivatorBase();

	AGameObjectBase* TargetObject = nullptr;
	// Events for this activator travel under it. A content id set before the manager begins play is kept.
	std::string ActivatorUUID;
	int64 MapID = 0;
	EEventType EventType = EEventType::Ball;
	int64 ChunkX = 0;
	int64 ChunkY = 0;
	int64 ChunkZ = 0;

	virtual AGameObjectBase* GetAssociatedObject_Implementation() const override { return TargetObject; }
	virtual void RequestActivation_Implementation() override;
	virtual void RequestActivationWithState_Implementation(const FGameObjectState& NewState) override;
	virtual void ActivateEvent_Implementation(const FGameObjectState& NewState) override;
	virtual FVector GetActorOriginalLocation_Implementation() const override { return OriginalLocation; }

	void SetActivatorUUID(const std::string& InUUID) { ActivatorUUID = InUUID; }
	void SetGameObjectManagerReference(AGameObjectsManager* InGameObjectManager) { GameObjectsManager = InGameObjectManager; }
	AGameObjectsManager* GetGameObjectManagerReference() const { return GameObjectsManager; }

	virtual void BeginPlay() override;

private:
	AGameObjectsManager* GameObjectsManager = nullptr;
	FVector OriginalLocation = FVector::ZeroVector;
};
