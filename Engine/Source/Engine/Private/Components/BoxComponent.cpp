/*
 * Stores a box as non-negative half-sizes and hands it to collision unscaled, since the component
 * transform that goes with the shape carries the scale.
 */
#include "Components/BoxComponent.h"

IMPLEMENT_CLASS(UBoxComponent);

UBoxComponent::UBoxComponent() = default;

void UBoxComponent::SetBoxExtent(FVector InBoxExtent, bool bUpdateOverlaps)
{
	BoxExtent = InBoxExtent.GetAbs();
	ShapeChanged(bUpdateOverlaps);
}

FVector UBoxComponent::GetScaledBoxExtent() const
{
	const FVector Scale = GetComponentTransform().GetScale3D().GetAbs();
	return FVector(BoxExtent.X * Scale.X, BoxExtent.Y * Scale.Y, BoxExtent.Z * Scale.Z);
}

bool UBoxComponent::GetCollisionShape(FCollisionShape& OutShape) const
{
	OutShape = FCollisionShape::MakeBox(BoxExtent);
	return true;
}
