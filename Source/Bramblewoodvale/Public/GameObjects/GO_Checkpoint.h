// A checkpoint gate of two pillars and a banner: tells the content when the player's character crosses it and
// when it is activated. Does not tick; game thread only.
#pragma once

#include "GameObjects/GameObjectBase.h"

class AGO_Checkpoint;
class UBoxComponent;
class USceneComponent;
class UStaticMesh;
class UStaticMeshComponent;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnCheckpointCrossed, bool, bFinish);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnCheckpointActivated, AGO_Checkpoint*, Checkpoint);

class AGO_Checkpoint : public AGameObjectBase
{
	GENERATED_CLASS(AGO_Checkpoint, AGameObjectBase)

public:
	AGO_Checkpoint();

	FOnCheckpointCrossed OnCheckpointCrossed;
	FOnCheckpointActivated OnCheckpointActivated;
	UStaticMesh* PillarMesh = nullptr;
	UStaticMesh* BannerMesh = nullptr;
	bool bIsFinalCheckpoint = false;

	bool IsFinal() const { return bIsFinalCheckpoint; }
	virtual void ActivateGameObject(const FGameObjectState& NewState) override;
	UBoxComponent* GetBoxComponent() const { return BoxComponent; }

	virtual void OnConstruction(const FTransform& Transform) override;
	virtual void NotifyActorBeginOverlap(AActor* OtherActor) override;

private:
	USceneComponent* RootSceneComponent = nullptr;
	UStaticMeshComponent* LeftPillar = nullptr;
	UStaticMeshComponent* RightPillar = nullptr;
	UStaticMeshComponent* Banner = nullptr;
	UBoxComponent* BoxComponent = nullptr;
};
