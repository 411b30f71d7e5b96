// Base of the invisible collision shapes (box, sphere, capsule): overlap events on, the "BlockAllDynamic"
// profile by default (game code sets "OverlapAllDynamic" for triggers), bounds from the shape. Game thread only.
#pragma once

#include "Components/PrimitiveComponent.h"

class UShapeComponent : public UPrimitiveComponent
{
	GENERATED_CLASS(UShapeComponent, UPrimitiveComponent)

public:
	UShapeComponent();

	FColor ShapeColor = FColor(223, 149, 157, 255);
	bool bDrawOnlyIfSelected = false;

	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;

protected:
	// Bounds, render transform and (when asked) overlaps after a shape size change.
	void ShapeChanged(bool bUpdateOverlaps);
};
