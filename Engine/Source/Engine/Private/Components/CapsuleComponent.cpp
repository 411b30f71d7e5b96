/*
 * Stores a capsule as a radius and a half-height that is at least the radius; the setters all go
 * through InitCapsuleSize, which keeps that rule, before reporting the shape change.
 */
#include "Components/CapsuleComponent.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UCapsuleComponent);

UCapsuleComponent::UCapsuleComponent() = default;

void UCapsuleComponent::InitCapsuleSize(float InRadius, float InHalfHeight)
{
	CapsuleRadius = std::abs(InRadius);
	// The half-height includes the round caps: radius 50 with half-height 20 is stored as 50 and
	// 50.
	CapsuleHalfHeight = std::max(CapsuleRadius, std::abs(InHalfHeight));
}

void UCapsuleComponent::SetCapsuleSize(float InRadius, float InHalfHeight, bool bUpdateOverlaps)
{
	InitCapsuleSize(InRadius, InHalfHeight);
	ShapeChanged(bUpdateOverlaps);
}

void UCapsuleComponent::SetCapsuleRadius(float InRadius, bool bUpdateOverlaps)
{
	SetCapsuleSize(InRadius, CapsuleHalfHeight, bUpdateOverlaps);
}

void UCapsuleComponent::SetCapsuleHalfHeight(float InHalfHeight, bool bUpdateOverlaps)
{
	SetCapsuleSize(CapsuleRadius, InHalfHeight, bUpdateOverlaps);
}

float UCapsuleComponent::GetScaledCapsuleRadius() const
{
	const FVector Scale = GetComponentTransform().GetScale3D().GetAbs();
	// The cross-section stays round under uneven scale by taking the smaller axis: radius 10 at
	// scale (2, 3, 1) gives 20.
	return CapsuleRadius * static_cast<float>(std::min(Scale.X, Scale.Y));
}

float UCapsuleComponent::GetScaledCapsuleHalfHeight() const
{
	const FVector Scale = GetComponentTransform().GetScale3D().GetAbs();
	return CapsuleHalfHeight * static_cast<float>(Scale.Z);
}

bool UCapsuleComponent::GetCollisionShape(FCollisionShape& OutShape) const
{
	OutShape = FCollisionShape::MakeCapsule(CapsuleRadius, CapsuleHalfHeight);
	return true;
}
