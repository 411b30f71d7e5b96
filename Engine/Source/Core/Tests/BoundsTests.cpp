/*
 * Checks the bounding volumes and the plane against values worked out by hand. The box tests go
 * from growth out of the invalid state, through containment and overlap, to transforms; the sphere
 * and combined-bounds tests then repeat union and transform, where the radius follows its own
 * rules. Results that go through rotation or square roots are compared with a tolerance, while
 * those built from small whole numbers and halves are mostly compared exactly. The tests share no
 * state and can run in any order.
 */
#include "Math/Box.h"
#include "Math/BoxSphereBounds.h"
#include "Math/Sphere.h"
#include "Math/Transform.h"
#include "MathTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// A default box is invalid, and the first point sets both corners. Without that flag the box would
// also have to enclose whatever corners it started with.
TEST(Box, GrowsFromInvalid)
{
	FBox Box;
	EXPECT_FALSE(Box.IsValid);
	Box += FVector(1, 2, 3);
	EXPECT_TRUE(Box.IsValid);
	EXPECT_EQ(Box.Min, FVector(1, 2, 3));
	EXPECT_EQ(Box.Max, FVector(1, 2, 3));
	Box += FVector(-1, 5, 0);
	EXPECT_EQ(Box.Min, FVector(-1, 2, 0));
	EXPECT_EQ(Box.Max, FVector(1, 5, 3));
	// Center is the midpoint and extent the half size: Y runs from 2 to 5, so 3.5 and 1.5. The
	// full sizes 2, 3 and 3 give the volume.
	EXPECT_EQ(Box.GetCenter(), FVector(0, 3.5, 1.5));
	EXPECT_EQ(Box.GetExtent(), FVector(1, 1.5, 1.5));
	EXPECT_DOUBLE_EQ(Box.GetVolume(), 2 * 3 * 3);
	FBox Empty;
	// Adding an invalid box must change nothing, and adding a valid one to an invalid box must
	// copy it.
	Empty += FBox();
	EXPECT_FALSE(Empty.IsValid);
	Empty += Box;
	EXPECT_EQ(Empty, Box);
	EXPECT_EQ(FBox::BuildAABB(FVector(0, 0, 0), FVector(1, 2, 3)), FBox(FVector(-1, -2, -3), FVector(1, 2, 3)));
	// Neither point is the minimum or maximum on all axes, so the corners have to be gathered axis
	// by axis.
	const std::vector<FVector> Points = {{0, 0, 0}, {2, -1, 4}};
	EXPECT_EQ(FBox(Points), FBox(FVector(0, -1, 0), FVector(2, 0, 4)));
}

TEST(Box, InsideIsStrictIntersectionIncludesTouching)
{
	const FBox Box(FVector(0, 0, 0), FVector(10, 10, 10));
	EXPECT_TRUE(Box.IsInside(FVector(5, 5, 5)));
	// A point on the X = 0 face is not inside but does count for IsInsideOrOn. Intersect likewise
	// accepts boxes that share just a face.
	EXPECT_FALSE(Box.IsInside(FVector(0, 5, 5)));
	EXPECT_TRUE(Box.IsInsideOrOn(FVector(0, 5, 10)));
	EXPECT_FALSE(Box.IsInsideOrOn(FVector(-0.001, 5, 5)));
	EXPECT_TRUE(Box.Intersect(FBox(FVector(10, 0, 0), FVector(20, 10, 10))));
	EXPECT_FALSE(Box.Intersect(FBox(FVector(10.001, 0, 0), FVector(20, 10, 10))));
	// The overlap takes the larger minimum and the smaller maximum per axis: on Y, max(0, -5) = 0
	// and min(10, 5) = 5. Disjoint boxes give an invalid box, so callers must check IsValid before
	// using the corners.
	EXPECT_EQ(Box.Overlap(FBox(FVector(5, -5, 5), FVector(15, 5, 15))), FBox(FVector(5, 0, 5), FVector(10, 5, 10)));
	EXPECT_FALSE(Box.Overlap(FBox(FVector(20, 20, 20), FVector(30, 30, 30))).IsValid);
	// The nearest point of the box is (10, 10, 5), so the offsets are 3 and 4. A point inside has
	// distance 0.
	EXPECT_DOUBLE_EQ(Box.ComputeSquaredDistanceToPoint(FVector(13, 14, 5)), 9 + 16);
	EXPECT_DOUBLE_EQ(Box.ComputeSquaredDistanceToPoint(FVector(3, 3, 3)), 0);
	EXPECT_EQ(Box.ExpandBy(1), FBox(FVector(-1, -1, -1), FVector(11, 11, 11)));
	EXPECT_EQ(Box.ShiftBy(FVector(1, 0, 0)), FBox(FVector(1, 0, 0), FVector(11, 10, 10)));
	// MoveTo places the center, not the minimum corner, at the given point and keeps the size.
	EXPECT_EQ(Box.MoveTo(FVector(0, 0, 0)), FBox(FVector(-5, -5, -5), FVector(5, 5, 5)));
}

TEST(Box, TransformedBoxEnclosesTheCorners)
{
	const FBox Unit(FVector(-1, -1, -1), FVector(1, 1, 1));
	const FTransform T(FRotator(0, 45, 0), FVector(10, 0, 0), FVector(2, 2, 2));
	const FBox Moved = Unit.TransformBy(T);
	// Scaling by 2 puts a corner at (2, 2) in the XY plane, 2 * sqrt(2) from the center. The 45
	// degree turn brings it onto an axis, and X then adds the translation of 10. The turn is about
	// Z, so Z keeps its scaled extent of 2.
	EXPECT_NEAR(Moved.Max.X, 10 + 2 * std::sqrt(2.0), 1e-9);
	EXPECT_NEAR(Moved.Min.Y, -2 * std::sqrt(2.0), 1e-9);
	EXPECT_NEAR(Moved.Max.Z, 2, 1e-9);
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// The three low bits of Corner choose the signs of X, Y and Z: 5 is binary 101 and gives
		// (1, -1, 1).
		const FVector P((Corner & 1) ? 1 : -1, (Corner & 2) ? 1 : -1, (Corner & 4) ? 1 : -1);
		EXPECT_TRUE(Moved.ExpandBy(1e-9).IsInsideOrOn(T.TransformPosition(P)));
	}
	// A round trip does not restore the box: enclosing the rotated corners twice loosens X and Y
	// to about ±2. Z returns to about ±1, so the small expansion leaves room for rounding there.
	EXPECT_TRUE(Moved.InverseTransformBy(T).ExpandBy(1e-9).IsInside(Unit));
	// An invalid box must stay invalid, or the transform would turn its unset corners into real
	// bounds.
	EXPECT_FALSE(FBox().TransformBy(T).IsValid);
	const FBox3f Floats(FBox(FVector(0, 0, 0), FVector(1, 2, 3)));
	EXPECT_EQ(Floats.Max, FVector3f(1, 2, 3));
}

TEST(Sphere, ContainmentAndUnion)
{
	const FSphere A(FVector(0, 0, 0), 1), B(FVector(4, 0, 0), 1);
	EXPECT_TRUE(A.IsInside(FVector(0.5, 0.5, 0)));
	EXPECT_FALSE(A.IsInside(FVector(1.5, 0, 0)));
	EXPECT_FALSE(A.Intersects(B));
	// The centers are 1.5 apart and the radii add up to 1.6. A and B are 4 apart with radii adding
	// up to 2, so they miss.
	EXPECT_TRUE(A.Intersects(FSphere(FVector(1.5, 0, 0), 0.6)));
	// Along X the two spheres cover -1 to 5, so the smallest sphere around both has center 2 and
	// radius 3.
	const FSphere U = A + B;
	EXPECT_VECTOR_NEAR(U.Center, FVector(2, 0, 0), 1e-12);
	EXPECT_NEAR(U.W, 3, 1e-12);
	EXPECT_TRUE(U.IsInside(A));
	EXPECT_TRUE(U.IsInside(B));
	EXPECT_EQ((FSphere(FVector(0, 0, 0), 5) + A).W, 5); // already contains it
	// A sphere can't become an ellipsoid, so the radius takes the largest scale axis, 3, to keep
	// enclosing the shape.
	const FSphere Scaled = A.TransformBy(FTransform(FRotator(0, 0, 0), FVector(1, 0, 0), FVector(1, 3, 2)));
	EXPECT_EQ(Scaled.Center, FVector(1, 0, 0));
	EXPECT_NEAR(Scaled.W, 3, 1e-12);
	const std::vector<FVector> Points = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}};
	// Containment is all that is asked here; the sphere need not be the smallest one.
	const FSphere Around(Points);
	for (const FVector& P : Points)
	{
		EXPECT_TRUE(Around.IsInside(P));
	}
}

TEST(BoxSphereBounds, UnionAndTransform)
{
	const FBoxSphereBounds A(FVector(0, 0, 0), FVector(1, 1, 1), std::sqrt(3.0));
	const FBoxSphereBounds B(FVector(10, 0, 0), FVector(1, 1, 1), 1.0);
	// The boxes together span -1 to 11 on X, which gives origin 5 and extent 6.
	const FBoxSphereBounds U = A + B;
	EXPECT_EQ(U.Origin, FVector(5, 0, 0));
	EXPECT_EQ(U.BoxExtent, FVector(6, 1, 1));
	// The spheres reach 5 + sqrt(3) from the new origin; the box corner is nearer, so it bounds the radius.
	EXPECT_NEAR(U.SphereRadius, std::sqrt(38.0), 1e-12);
	EXPECT_TRUE(U.GetBox().IsInsideOrOn(A.GetBox().Min));
	// The radius is the length of the extent, sqrt(1 + 4 + 4) = 3, which is exact and allows an
	// equality check.
	EXPECT_EQ(FBoxSphereBounds(FBox(FVector(-1, -2, -2), FVector(1, 2, 2))).SphereRadius, 3.0);

	const FBoxSphereBounds Moved = A.TransformBy(FTransform(FRotator(0, 45, 0), FVector(0, 0, 100), FVector(2, 2, 2)));
	EXPECT_EQ(Moved.Origin, FVector(0, 0, 100));
	EXPECT_NEAR(Moved.BoxExtent.X, 2 * std::sqrt(2.0), 1e-9);
	EXPECT_NEAR(Moved.BoxExtent.Z, 2, 1e-9);
	// The radius is scaled by 2, to about 3.46. Taking it from the rotated box's corner would
	// loosen it to sqrt(20), about 4.47.
	EXPECT_NEAR(Moved.SphereRadius, 2 * std::sqrt(3.0), 1e-9);
	// The centers are 2.5 apart and the radii add up to about 2.73. The boxes of A and B below are
	// separated on X, from 1 to 9.
	EXPECT_TRUE(FBoxSphereBounds::SpheresIntersect(A, FBoxSphereBounds(FVector(2.5, 0, 0), FVector(1), 1.0)));
	EXPECT_FALSE(FBoxSphereBounds::BoxesIntersect(A, B));
	const FBoxSphereBounds Grown = A.ExpandBy(1);
	EXPECT_EQ(Grown.BoxExtent, FVector(2, 2, 2));
}

TEST(Plane, DistanceAndConstruction)
{
	// Built from a point and a normal, W becomes their dot product, 5. PlaneDot subtracts it, so
	// (3, 4, 8) gives 8 - 5 = 3, and points below the floor come out negative.
	const FPlane Floor(FVector(0, 0, 5), FVector(0, 0, 1));
	EXPECT_DOUBLE_EQ(Floor.PlaneDot(FVector(3, 4, 8)), 3.0);
	EXPECT_DOUBLE_EQ(Floor.PlaneDot(FVector(3, 4, 0)), -5.0);
	// The point order sets the facing: the edge to the second point crossed with the edge to the
	// third gives +Z. Swapping those two would flip the normal.
	const FPlane FromPoints(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0));
	EXPECT_VECTOR_NEAR(FromPoints.GetNormal(), FVector(0, 0, 1), 1e-12);
	EXPECT_DOUBLE_EQ(FromPoints.W, 0.0);
	// Flip negates W along with the normal, so the same points stay on the plane. Normalize must
	// likewise divide W, 10 / 2 = 5, or the plane would move.
	EXPECT_TRUE(Floor.Flip().Equals(FPlane(0, 0, -1, -5)));
	FPlane Unnormalised(0, 0, 2, 10);
	EXPECT_TRUE(Unnormalised.Normalize());
	EXPECT_TRUE(Unnormalised.Equals(FPlane(0, 0, 1, 5)));
}
} // namespace
