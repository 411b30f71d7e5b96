/*
 * Bounds a body's collision shapes with one axis-aligned box and lets a physics asset create its
 * bodies. Shapes are wrapped in a local box before they are placed, so the result can be larger
 * than the shapes themselves.
 */
#include "PhysicsAsset.h"

IMPLEMENT_CLASS(UBodySetup);
IMPLEMENT_CLASS(UPhysicsAsset);

namespace
{
// The box around a local box (centre, rotation, half size) placed by BoneTransform.
FBox PlacedBox(const FTransform& Local, const FVector& HalfSize, const FTransform& BoneTransform)
{
	// The shape's own placement applies first, then the bone's.
	const FTransform Placed = Local * BoneTransform;
	return FBox(-HalfSize, HalfSize).TransformBy(Placed);
}
} // namespace

FBox FKAggregateGeom::CalcAABB(const FTransform& BoneTransform) const
{
	FBox Result;
	for (const FKSphereElem& Sphere : SphereElems)
	{
		const double Radius = Sphere.Radius;
		Result += PlacedBox(FTransform(Sphere.Center), FVector(Radius), BoneTransform);
	}
	for (const FKSphylElem& Sphyl : SphylElems)
	{
		const double Radius = Sphyl.Radius;
		// Length leaves out the round caps and runs along Z: radius 1 and length 4 reach 3 from
		// the centre.
		const FVector HalfSize(Radius, Radius, Radius + 0.5 * Sphyl.Length);
		Result += PlacedBox(FTransform(Sphyl.Rotation, Sphyl.Center), HalfSize, BoneTransform);
	}
	for (const FKBoxElem& Box : BoxElems)
	{
		// X, Y and Z are full sizes, hence the halving.
		const FVector HalfSize(0.5 * Box.X, 0.5 * Box.Y, 0.5 * Box.Z);
		Result += PlacedBox(FTransform(Box.Rotation, Box.Center), HalfSize, BoneTransform);
	}
	return Result;
}

UBodySetup* UPhysicsAsset::AddBody(const std::string& BoneName)
{
	UBodySetup* Body = NewObject<UBodySetup>(this);
	if (Body != nullptr)
	{
		Body->BoneName = BoneName;
		SkeletalBodySetups.push_back(Body);
	}
	return Body;
}
