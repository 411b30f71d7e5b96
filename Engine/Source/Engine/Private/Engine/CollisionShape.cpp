/*
 * Builds simple collision shapes and answers overlap, contact normal and bounds queries about
 * them. Each query first calls Place, which folds scale into the sizes and yields a world-space
 * center, axes and capsule segment for the geometric helpers. Overlap then picks a test by shape
 * pair: separating axes for two boxes, squared distance against squared radius for the rest.
 * Extent is shared storage read by shape type: half extents for a box, radius in X for a sphere,
 * radius in X and half height in Y for a capsule. A line has no volume, so it overlaps nothing and
 * its bounds have zero size.
 */
#include "Engine/CollisionShape.h"

#include <algorithm>
#include <array>
#include <cmath>

FCollisionShape FCollisionShape::MakeBox(const FVector& BoxHalfExtent)
{
	FCollisionShape Shape;
	Shape.ShapeType = ECollisionShape::Box;
	// Half extents are made non-negative because ClosestPointOnBox clamps between minus and plus
	// each one, and std::clamp needs its low bound not to exceed its high bound.
	Shape.Extent = BoxHalfExtent.GetAbs();
	return Shape;
}

FCollisionShape FCollisionShape::MakeSphere(float SphereRadius)
{
	FCollisionShape Shape;
	Shape.ShapeType = ECollisionShape::Sphere;
	Shape.Extent = FVector(std::abs(SphereRadius), 0.0, 0.0);
	return Shape;
}

FCollisionShape FCollisionShape::MakeCapsule(float CapsuleRadius, float CapsuleHalfHeight)
{
	FCollisionShape Shape;
	Shape.ShapeType = ECollisionShape::Capsule;
	const double Radius = std::abs(CapsuleRadius);
	// The half height includes the round caps, so it is raised to at least the radius: radius 50
	// with half height 30 is stored as 50 and 50, which is a sphere.
	Shape.Extent = FVector(Radius, std::max(Radius, static_cast<double>(std::abs(CapsuleHalfHeight))), 0.0);
	return Shape;
}

// Measures the unscaled shape around its own center. A box uses its half diagonal, so half extents
// (3, 4, 0) give 5; a capsule uses its half height, which already reaches the cap tips.
double FCollisionShape::GetBoundingRadius() const
{
	switch (ShapeType)
	{
	case ECollisionShape::Box: return Extent.Size();
	case ECollisionShape::Sphere: return Extent.X;
	case ECollisionShape::Capsule: return Extent.Y;
	case ECollisionShape::Line: break;
	}
	return 0.0;
}

namespace
{
// A shape placed in world space, scale folded in.
struct FPlacedShape
{
	ECollisionShape::Type Type = ECollisionShape::Line;
	FVector Center;
	// Box: unit axes and half extents. Capsule: Axes[2] is the segment direction.
	std::array<FVector, 3> Axes;
	FVector HalfExtent;
	double Radius = 0.0;
	// Capsule segment.
	FVector SegmentA;
	FVector SegmentB;
};

FPlacedShape Place(const FCollisionShape& Shape, const FTransform& Transform)
{
	FPlacedShape Placed;
	Placed.Type = Shape.ShapeType;
	Placed.Center = Transform.GetTranslation();
	const FQuat Rotation = Transform.GetRotation();
	Placed.Axes = {Rotation.GetAxisX(), Rotation.GetAxisY(), Rotation.GetAxisZ()};
	const FVector Scale = Transform.GetScale3D().GetAbs();
	switch (Shape.ShapeType)
	{
	case ECollisionShape::Box:
		Placed.HalfExtent = FVector(Shape.Extent.X * Scale.X, Shape.Extent.Y * Scale.Y, Shape.Extent.Z * Scale.Z);
		break;
	// The smallest scale is used so that the shape remains a sphere under uneven scale: radius 10
	// with scale (1, 2, 3) stays 10.
	case ECollisionShape::Sphere: Placed.Radius = Shape.Extent.X * std::min({Scale.X, Scale.Y, Scale.Z}); break;
	case ECollisionShape::Capsule:
	{
		Placed.Radius = Shape.Extent.X * std::min(Scale.X, Scale.Y);
		// The half height follows the Z scale but may not drop below the scaled radius, or the
		// segment would turn around. Radius 20, half height 50 and scale (1, 1, 2) give a half
		// height of 100 and a segment reaching 80 each way.
		const double HalfHeight = std::max(Placed.Radius, Shape.Extent.Y * Scale.Z);
		const FVector Half = Placed.Axes[2] * (HalfHeight - Placed.Radius);
		Placed.SegmentA = Placed.Center - Half;
		Placed.SegmentB = Placed.Center + Half;
		break;
	}
	case ECollisionShape::Line: break;
	}
	return Placed;
}

FVector ClosestPointOnBox(const FPlacedShape& Box, const FVector& Point)
{
	const FVector D = Point - Box.Center;
	FVector Result = Box.Center;
	const double Half[3] = {Box.HalfExtent.X, Box.HalfExtent.Y, Box.HalfExtent.Z};
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		// Clamping each coordinate in the box's own frame leaves an inside point where it is,
		// apart from rounding, so its distance comes out as zero.
		const double Along = std::clamp(D | Box.Axes[Axis], -Half[Axis], Half[Axis]);
		Result += Box.Axes[Axis] * Along;
	}
	return Result;
}

FVector ClosestPointOnSegment(const FVector& A, const FVector& B, const FVector& Point)
{
	const FVector AB = B - A;
	const double LengthSquared = AB.SizeSquared();
	// A capsule no taller than its caps has a zero-length segment, and the division below would
	// then be by zero.
	if (LengthSquared <= 0.0)
	{
		return A;
	}
	const double T = std::clamp(((Point - A) | AB) / LengthSquared, 0.0, 1.0);
	return A + AB * T;
}

double SegmentSegmentDistanceSquared(const FVector& P1, const FVector& Q1, const FVector& P2, const FVector& Q2)
{
	// Closest points of two segments (clamped parameters, degenerate segments handled).
	const FVector D1 = Q1 - P1;
	const FVector D2 = Q2 - P2;
	const FVector R = P1 - P2;
	const double A = D1 | D1;
	const double E = D2 | D2;
	const double F = D2 | R;
	constexpr double Epsilon = 1e-12;
	double S = 0.0;
	double T = 0.0;
	if (A <= Epsilon && E <= Epsilon)
	{
		return R.SizeSquared();
	}
	if (A <= Epsilon)
	{
		T = std::clamp(F / E, 0.0, 1.0);
	}
	else
	{
		const double C = D1 | R;
		if (E <= Epsilon)
		{
			S = std::clamp(-C / A, 0.0, 1.0);
		}
		else
		{
			const double B = D1 | D2;
			const double Denominator = A * E - B * B;
			// A denominator near zero means the segments are parallel, where no single S is best.
			// Zero is taken as a start, and the steps below still fit T and, if needed, S to it.
			S = Denominator > Epsilon ? std::clamp((B * F - C * E) / Denominator, 0.0, 1.0) : 0.0;
			T = (B * S + F) / E;
			// S was the best match for the unclamped T. Once T is moved to an end of its segment,
			// S has to be solved again for that end point.
			if (T < 0.0)
			{
				T = 0.0;
				S = std::clamp(-C / A, 0.0, 1.0);
			}
			else if (T > 1.0)
			{
				T = 1.0;
				S = std::clamp((B - C) / A, 0.0, 1.0);
			}
		}
	}
	return ((P1 + D1 * S) - (P2 + D2 * T)).SizeSquared();
}

double SegmentBoxDistanceSquared(const FVector& A, const FVector& B, const FPlacedShape& Box)
{
	// The distance from a point moving along the segment to a convex box is convex in the parameter, so a
	// ternary search finds its minimum.
	auto DistanceAt = [&](double T) {
		const FVector Point = A + (B - A) * T;
		return (ClosestPointOnBox(Box, Point) - Point).SizeSquared();
	};
	double Low = 0.0;
	double High = 1.0;
	// Each pass keeps two thirds of the range, so 80 passes shrink it from 1 to about 1e-14.
	for (int32 Iteration = 0; Iteration < 80; ++Iteration)
	{
		const double M1 = Low + (High - Low) / 3.0;
		const double M2 = High - (High - Low) / 3.0;
		if (DistanceAt(M1) < DistanceAt(M2))
		{
			High = M2;
		}
		else
		{
			Low = M1;
		}
	}
	// The search closes in on the ends without sampling them, so both are measured directly in
	// case the minimum lies there.
	return std::min({DistanceAt(0.0), DistanceAt(1.0), DistanceAt((Low + High) * 0.5)});
}

bool BoxBox(const FPlacedShape& A, const FPlacedShape& B)
{
	// Separating axis test over the 15 candidate axes.
	const double EA[3] = {A.HalfExtent.X, A.HalfExtent.Y, A.HalfExtent.Z};
	const double EB[3] = {B.HalfExtent.X, B.HalfExtent.Y, B.HalfExtent.Z};
	double R[3][3];
	double AbsR[3][3];
	constexpr double Epsilon = 1e-9;
	for (int32 I = 0; I < 3; ++I)
	{
		for (int32 J = 0; J < 3; ++J)
		{
			R[I][J] = A.Axes[I] | B.Axes[J];
			// The bias matters when two edges are almost parallel: their cross product is nearly
			// zero, and rounding noise alone could otherwise report a separation.
			AbsR[I][J] = std::abs(R[I][J]) + Epsilon;
		}
	}
	const FVector D = B.Center - A.Center;
	// The center offset is expressed in A's frame, so the tests below need only T, R and the half
	// extents.
	const double T[3] = {D | A.Axes[0], D | A.Axes[1], D | A.Axes[2]};
	for (int32 I = 0; I < 3; ++I)
	{
		const double RA = EA[I];
		const double RB = EB[0] * AbsR[I][0] + EB[1] * AbsR[I][1] + EB[2] * AbsR[I][2];
		if (std::abs(T[I]) > RA + RB)
		{
			return false;
		}
	}
	for (int32 J = 0; J < 3; ++J)
	{
		const double RA = EA[0] * AbsR[0][J] + EA[1] * AbsR[1][J] + EA[2] * AbsR[2][J];
		const double RB = EB[J];
		const double Projection = T[0] * R[0][J] + T[1] * R[1][J] + T[2] * R[2][J];
		if (std::abs(Projection) > RA + RB)
		{
			return false;
		}
	}
	for (int32 I = 0; I < 3; ++I)
	{
		for (int32 J = 0; J < 3; ++J)
		{
			const int32 I1 = (I + 1) % 3;
			const int32 I2 = (I + 2) % 3;
			const int32 J1 = (J + 1) % 3;
			const int32 J2 = (J + 2) % 3;
			const double RA = EA[I1] * AbsR[I2][J] + EA[I2] * AbsR[I1][J];
			const double RB = EB[J1] * AbsR[I][J2] + EB[J2] * AbsR[I][J1];
			const double Projection = T[I2] * R[I1][J] - T[I1] * R[I2][J];
			if (std::abs(Projection) > RA + RB)
			{
				return false;
			}
		}
	}
	return true;
}

bool OverlapPlaced(const FPlacedShape& A, const FPlacedShape& B)
{
	using enum ECollisionShape::Type;
	if (A.Type == Line || B.Type == Line)
	{
		return false;
	}
	if (A.Type == Sphere && B.Type == Sphere)
	{
		// Touching counts as overlap: radii 3 and 4 with centers 7 apart compare 49 with 49. The
		// other distance tests here are inclusive too.
		return (A.Center - B.Center).SizeSquared() <= (A.Radius + B.Radius) * (A.Radius + B.Radius);
	}
	if (A.Type == Box && B.Type == Box)
	{
		return BoxBox(A, B);
	}
	if (A.Type == Box || B.Type == Box)
	{
		const FPlacedShape& TheBox = A.Type == Box ? A : B;
		const FPlacedShape& Other = A.Type == Box ? B : A;
		if (Other.Type == Sphere)
		{
			return (ClosestPointOnBox(TheBox, Other.Center) - Other.Center).SizeSquared() <= Other.Radius * Other.Radius;
		}
		return SegmentBoxDistanceSquared(Other.SegmentA, Other.SegmentB, TheBox) <= Other.Radius * Other.Radius;
	}
	// Spheres and capsules: a sphere is a capsule with a zero-length segment.
	const FVector A0 = A.Type == Sphere ? A.Center : A.SegmentA;
	const FVector A1 = A.Type == Sphere ? A.Center : A.SegmentB;
	const FVector B0 = B.Type == Sphere ? B.Center : B.SegmentA;
	const FVector B1 = B.Type == Sphere ? B.Center : B.SegmentB;
	const double Reach = A.Radius + B.Radius;
	return SegmentSegmentDistanceSquared(A0, A1, B0, B1) <= Reach * Reach;
}

FVector ClosestPointOnPlaced(const FPlacedShape& Shape, const FVector& Point)
{
	switch (Shape.Type)
	{
	case ECollisionShape::Box: return ClosestPointOnBox(Shape, Point);
	case ECollisionShape::Sphere:
	case ECollisionShape::Capsule:
	{
		const FVector Core =
			Shape.Type == ECollisionShape::Sphere ? Shape.Center : ClosestPointOnSegment(Shape.SegmentA, Shape.SegmentB, Point);
		const FVector Out = Point - Core;
		const double Length = Out.Size();
		// A point inside or on the surface is its own closest point. The early return also keeps a
		// zero length out of the division below.
		if (Length <= Shape.Radius)
		{
			return Point;
		}
		return Core + Out * (Shape.Radius / Length);
	}
	case ECollisionShape::Line: break;
	}
	return Shape.Center;
}
} // namespace

namespace CollisionShapes
{
bool Overlap(const FCollisionShape& A, const FTransform& TransformA, const FCollisionShape& B, const FTransform& TransformB)
{
	return OverlapPlaced(Place(A, TransformA), Place(B, TransformB));
}

// The normal points from B towards A and is judged from A's center alone; A's shape and size play
// no part.
FVector ContactNormal(const FCollisionShape& A, const FTransform& TransformA, const FCollisionShape& B, const FTransform& TransformB)
{
	const FPlacedShape PlacedB = Place(B, TransformB);
	const FVector CenterA = TransformA.GetTranslation();
	const FVector Surface = ClosestPointOnPlaced(PlacedB, CenterA);
	FVector Normal = (CenterA - Surface).GetSafeNormal();
	// A's center lies inside B or on its surface, so the closest point gives no direction and the
	// line between the centers is used. If the centers coincide as well, the normal falls back to
	// straight up.
	if (Normal.IsZero())
	{
		Normal = (CenterA - PlacedB.Center).GetSafeNormal();
	}
	if (Normal.IsZero())
	{
		Normal = FVector(0.0, 0.0, 1.0);
	}
	return Normal;
}

FBoxSphereBounds CalcBounds(const FCollisionShape& Shape, const FTransform& Transform)
{
	const FPlacedShape Placed = Place(Shape, Transform);
	FVector Extent = FVector::ZeroVector;
	double Radius = 0.0;
	switch (Placed.Type)
	{
	case ECollisionShape::Box:
		// Sums what each rotated half extent contributes to every world axis. A box with half
		// extents (10, 10, 5) turned 45 degrees about Z gets about (14.14, 14.14, 5), while its
		// sphere radius stays 15.
		Extent = Placed.Axes[0].GetAbs() * Placed.HalfExtent.X + Placed.Axes[1].GetAbs() * Placed.HalfExtent.Y +
			Placed.Axes[2].GetAbs() * Placed.HalfExtent.Z;
		Radius = Placed.HalfExtent.Size();
		break;
	case ECollisionShape::Sphere:
		Extent = FVector(Placed.Radius, Placed.Radius, Placed.Radius);
		Radius = Placed.Radius;
		break;
	case ECollisionShape::Capsule:
	{
		const FVector Half = (Placed.SegmentB - Placed.SegmentA) * 0.5;
		Extent = Half.GetAbs() + FVector(Placed.Radius, Placed.Radius, Placed.Radius);
		Radius = Half.Size() + Placed.Radius;
		break;
	}
	case ECollisionShape::Line: break;
	}
	return FBoxSphereBounds(Placed.Center, Extent, Radius);
}
} // namespace CollisionShapes
