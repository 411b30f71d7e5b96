/*
 * Gives collision shapes their default settings and a shared refresh for size changes.
 */
#include "Components/ShapeComponent.h"

IMPLEMENT_ABSTRACT_CLASS(UShapeComponent);

UShapeComponent::UShapeComponent()
{
	SetCollisionProfileName("BlockAllDynamic", false);
	SetGenerateOverlapEvents(true);
	CastShadow = false;
}

FBoxSphereBounds UShapeComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	return Super::CalcBounds(LocalToWorld);
}

void UShapeComponent::ShapeChanged(bool bUpdateOverlaps)
{
	// Bounds are recomputed before overlaps, which are updated only for registered shapes.
	UpdateBounds();
	MarkRenderStateDirty();
	if (bUpdateOverlaps && IsRegistered())
	{
		UpdateOverlaps();
	}
}
