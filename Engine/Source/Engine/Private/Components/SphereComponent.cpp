/*
 * Stores an unscaled, non-negative radius and derives the scaled one from the component's world
 * scale.
 */
#include "Components/SphereComponent.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(USphereComponent);

USphereComponent::USphereComponent() = default;

void USphereComponent::SetSphereRadius(float InSphereRadius, bool bUpdateOverlaps)
{
	SphereRadius = std::abs(InSphereRadius);
	ShapeChanged(bUpdateOverlaps);
}

float USphereComponent::GetShapeScale() const
{
	// The smallest absolute axis counts, so the sphere stays round: scale (2, -3, 4) gives 2.
	const FVector Scale = GetComponentTransform().GetScale3D().GetAbs();
	return static_cast<float>(std::min({Scale.X, Scale.Y, Scale.Z}));
}

float USphereComponent::GetScaledSphereRadius() const
{
	return SphereRadius * GetShapeScale();
}

bool USphereComponent::GetCollisionShape(FCollisionShape& OutShape) const
{
	OutShape = FCollisionShape::MakeSphere(SphereRadius);
	return true;
}
