// A sphere collision shape, given by its unscaled radius (default 32); scaled by the smallest absolute scale
// component, so it stays a sphere under any scale. Game thread only.
#pragma once

#include "Components/ShapeComponent.h"

class USphereComponent : public UShapeComponent
{
	GENERATED_CLASS(USphereComponent, UShapeComponent)

public:
	USphereComponent();

	void SetSphereRadius(float InSphereRadius, bool bUpdateOverlaps = true);
	void InitSphereRadius(float InSphereRadius) { SphereRadius = InSphereRadius; }
	float GetUnscaledSphereRadius() const { return SphereRadius; }
	float GetScaledSphereRadius() const;
	float GetShapeScale() const;

	virtual bool GetCollisionShape(FCollisionShape& OutShape) const override;

private:
	float SphereRadius = 32.0f;
};
