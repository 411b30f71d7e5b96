// A door that swings from its starting to its final rotation along a timeline when activated and, when asked,
// closes again by itself 5 s after each activation. Ticks only while its timeline runs; game thread only.
#pragma once

#include "Components/TimelineComponent.h"
#include "GameObjects/GameObjectBase.h"

class UCurveFloat;
class UInstancedStaticMeshComponent;
class USceneComponent;
class UStaticMeshComponent;

DECLARE_DYNAMIC_MULTICAST_DELEGATE(FOnDoorClosed);

class AGO_Door : public AGameObjectBase
{
	GENERATED_CLASS(AGO_Door, AGameObjectBase)

public:
	static constexpr float ResetDelaySeconds = 5.0f;

	AGO_Door();

	FOnDoorClosed OnDoorClosed;
	FTimeline DoorTimeline;
	UCurveFloat* DoorTimelineCurve = nullptr;
	FRotator DoorStartingRotation = FRotator::ZeroRotator;
	FRotator DoorFinalRotation = FRotator::ZeroRotator;
	bool bResetDoorAfterActivation = false;

	virtual void ActivateGameObject(const FGameObjectState& NewState) override;
	UStaticMeshComponent* GetDoorMesh() const { return DoorMesh; }
	UInstancedStaticMeshComponent* GetDoorFrameMesh() const { return DoorFrameMesh; }

	virtual void OnConstruction(const FTransform& Transform) override;
	virtual void BeginPlay() override;
	virtual void Tick(float DeltaSeconds) override;

	// The timeline's track: Value 0 is the starting rotation, 1 the final one, the short way round per axis.
	void OpenDoorWithTimeline(float Value);
	void DoorOpened();
	void CloseDoor();

protected:
	USceneComponent* RootSceneComponent = nullptr;
	UInstancedStaticMeshComponent* DoorFrameMesh = nullptr;
	UStaticMeshComponent* DoorMesh = nullptr;
};
