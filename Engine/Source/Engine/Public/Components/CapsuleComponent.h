// A vertical capsule collision shape (radius and half height including the caps; defaults 22 and 44), the
// root of characters. Game thread only.
#pragma once

#include "Components/ShapeComponent.h"

class UCapsuleComponent : public UShapeComponent
{
	GENERATED_CLASS(UCapsuleComponent, UShapeComponent)

public:
	UCapsuleComponent();

	void SetCapsuleSize(float InRadius, float InHalfHeight, bool bUpdateOverlaps = true);
	void SetCapsuleRadius(float InRadius, bool bUpdateOverlaps = true);
	void SetCapsuleHalfHeight(float InHalfHeight, bool bUpdateOverlaps = true);
	void InitCapsuleSize(float InRadius, float InHalfHeight);
	float GetUnscaledCapsuleRadius() const { return CapsuleRadius; }
	float GetUnscaledCapsuleHalfHeight() const { return CapsuleHalfHeight; }
	float GetScaledCapsuleRadius() const;
	float GetScaledCapsuleHalfHeight() const;

	virtual bool GetCollisionShape(FCollisionShape& OutShape) const override;

private:
	float CapsuleRadius = 22.0f;
	float CapsuleHalfHeight = 44.0f;
};
