/*
 * Builds, transforms and merges bounds made of a box and a sphere that share one centre. When
 * transforming or merging, two radii are worked out, one from the old spheres and one from the new
 * box's half-diagonal, and the smaller is kept.
 */
#include "Math/BoxSphereBounds.h"

#include "BoundsMath.h"
#include "Math/Transform.h"

#include <fmt/printf.h>

using BwMathPrivate::MaxAxisScale;
using BwMathPrivate::TransformExtent;

FBoxSphereBounds::FBoxSphereBounds(const FVector* Points, int32 NumPoints)
{
	const FBox Box(Points, NumPoints);
	Box.GetCenterAndExtents(Origin, BoxExtent);
	double MaxDistSquared = 0;
	for (int32 Index = 0; Index < NumPoints; ++Index)
	{
		// Measures to the farthest point rather than to a box corner, which can give a smaller
		// sphere.
		MaxDistSquared = FMath::Max(MaxDistSquared, FVector::DistSquared(Points[Index], Origin));
	}
	SphereRadius = std::sqrt(MaxDistSquared);
}

FBoxSphereBounds FBoxSphereBounds::TransformBy(const FMatrix& M) const
{
	FBoxSphereBounds Result;
	Result.Origin = M.TransformPosition(Origin).XYZ();
	Result.BoxExtent = TransformExtent(M, BoxExtent);
	Result.SphereRadius = FMath::Min(SphereRadius * MaxAxisScale(M), Result.BoxExtent.Size());
	return Result;
}

FBoxSphereBounds FBoxSphereBounds::TransformBy(const FTransform& M) const
{
	return TransformBy(M.ToMatrixWithScale());
}

FBoxSphereBounds FBoxSphereBounds::operator+(const FBoxSphereBounds& Other) const
{
	const FBox Box = GetBox() + Other.GetBox();
	FBoxSphereBounds Result;
	Box.GetCenterAndExtents(Result.Origin, Result.BoxExtent);
	// Each old sphere must be reached from the new centre: unit spheres at x = 0 and x = 10, seen
	// from x = 5, need 5 + 1 = 6.
	const double SphereAround =
		FMath::Max((Origin - Result.Origin).Size() + SphereRadius, (Other.Origin - Result.Origin).Size() + Other.SphereRadius);
	Result.SphereRadius = FMath::Min(Result.BoxExtent.Size(), SphereAround);
	return Result;
}

std::string FBoxSphereBounds::ToString() const
{
	return fmt::sprintf("Origin=%s, BoxExtent=(%s), SphereRadius=(%f)", Origin.ToString(), BoxExtent.ToString(), SphereRadius);
}
