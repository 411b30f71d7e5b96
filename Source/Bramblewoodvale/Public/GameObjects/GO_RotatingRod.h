// A rod on a pillar that spins about an axis without end; activations only change its state. Ticks every
// frame; game thread only.
#pragma once

#include "GameObjects/GameObjectBase.h"

class USceneComponent;
class UStaticMeshComponent;

class AGO_RotatingRod : public AGameObjectBase
{
	GENERATED_CLASS(AGO_RotatingRod, AGameObjectBase)

public:
	static constexpr const char* CylinderMeshPath = "/Engine/BasicShapes/Cylinder.Cylinder";

	AGO_RotatingRod();

	USceneComponent* Root = nullptr;
	USceneComponent* PivotRoot = nullptr;
	USceneComponent* RodRoot = nullptr;
	UStaticMeshComponent* Pillar = nullptr;
	UStaticMeshComponent* RotatingRod = nullptr;
	float RotationSpeedDegreesPerSecond = 90.0f;
	FVector RotationAxis = FVector(0.0, 0.0, 1.0);
	float CylinderHeight = 100.0f;
	float RodLength = 400.0f;
	float RodHeight = 400.0f;
	bool bReverseDirection = false;
	float PivotRatio = 0.5f;

	// Degrees, kept in [0, 360) in both directions so a float angle never loses its precision.
	float GetCurrentAngle() const { return CurrentAngle; }
	void UpdateRodLayout();

	virtual void OnConstruction(const FTransform& Transform) override;
	virtual void BeginPlay() override;
	virtual void Tick(float DeltaSeconds) override;

private:
	float CurrentAngle = 0.0f;
};
