// An oriented box collision shape, given by its unscaled half extent (default 32 on each axis). Game thread only.
#pragma once

#include "Components/ShapeComponent.h"

class UBoxComponent : public UShapeComponent
{
	GENERATED_CLASS(UBoxComponent, UShapeComponent)

public:
	UBoxComponent();

	void SetBoxExtent(FVector InBoxExtent, bool bUpdateOverlaps = true);
	void InitBoxExtent(const FVector& InBoxExtent) { BoxExtent = InBoxExtent; }
	FVector GetUnscaledBoxExtent() const { return BoxExtent; }
	FVector GetScaledBoxExtent() const;

	virtual bool GetCollisionShape(FCollisionShape& OutShape) const override;

private:
	FVector BoxExtent = FVector(32.0, 32.0, 32.0);
};
