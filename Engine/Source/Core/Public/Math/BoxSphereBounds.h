// Bounds as both a box (Origin +- BoxExtent) and a sphere (Origin, SphereRadius) sharing one origin, as scene
// primitives report them. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/Box.h"
#include "Math/MathFwd.h"
#include "Math/Sphere.h"
#include "Math/Vector.h"

#include <string>

struct FBoxSphereBounds
{
	FVector Origin;
	FVector BoxExtent;
	double SphereRadius = 0;

	FBoxSphereBounds() = default;
	explicit FBoxSphereBounds(EForceInit) {}
	FBoxSphereBounds(const FVector& InOrigin, const FVector& InBoxExtent, double InSphereRadius)
		: Origin(InOrigin), BoxExtent(InBoxExtent), SphereRadius(InSphereRadius)
	{
	}
	// The sphere's radius is the box's half-diagonal.
	explicit FBoxSphereBounds(const FBox& Box)
	{
		Box.GetCenterAndExtents(Origin, BoxExtent);
		SphereRadius = BoxExtent.Size();
	}
	FBoxSphereBounds(const FBox& Box, const FSphere& Sphere)
	{
		Box.GetCenterAndExtents(Origin, BoxExtent);
		SphereRadius = FMath::Min(BoxExtent.Size(), (Sphere.Center - Origin).Size() + Sphere.W);
	}
	explicit FBoxSphereBounds(const FSphere& Sphere) : Origin(Sphere.Center), BoxExtent(Sphere.W), SphereRadius(Sphere.W) {}
	FBoxSphereBounds(const FVector* Points, int32 NumPoints);

	FBox GetBox() const { return FBox(Origin - BoxExtent, Origin + BoxExtent); }
	FSphere GetSphere() const { return FSphere(Origin, SphereRadius); }
	FVector GetBoxExtrema(int32 Extrema) const { return Extrema ? Origin + BoxExtent : Origin - BoxExtent; }
	FBoxSphereBounds ExpandBy(double ExpandAmount) const
	{
		return FBoxSphereBounds(Origin, BoxExtent + FVector(ExpandAmount), SphereRadius + ExpandAmount);
	}
	// Box of the transformed box; sphere radius scaled by the largest axis scale (capped by the new box).
	FBoxSphereBounds TransformBy(const FMatrix& M) const;
	FBoxSphereBounds TransformBy(const FTransform& M) const;
	double ComputeSquaredDistanceFromBoxToPoint(const FVector& Point) const { return GetBox().ComputeSquaredDistanceToPoint(Point); }
	bool Equals(const FBoxSphereBounds& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return Origin.Equals(Other.Origin, Tolerance) && BoxExtent.Equals(Other.BoxExtent, Tolerance) &&
			std::abs(SphereRadius - Other.SphereRadius) <= Tolerance;
	}
	// Union: the box around both boxes, and a sphere about its centre holding both spheres.
	FBoxSphereBounds operator+(const FBoxSphereBounds& Other) const;
	static bool SpheresIntersect(const FBoxSphereBounds& A, const FBoxSphereBounds& B, double Tolerance = UE_KINDA_SMALL_NUMBER)
	{
		return (A.Origin - B.Origin).SizeSquared() <= FMath::Square(FMath::Max(0.0, A.SphereRadius + B.SphereRadius + Tolerance));
	}
	static bool BoxesIntersect(const FBoxSphereBounds& A, const FBoxSphereBounds& B) { return A.GetBox().Intersect(B.GetBox()); }
	std::string ToString() const;
};

using FBoxSphereBounds3d = FBoxSphereBounds;
