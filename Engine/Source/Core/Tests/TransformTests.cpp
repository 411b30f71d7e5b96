/*
 * Checks that a transform scales, then rotates, then translates, and that its matrix, inverse and
 * products follow that order. Random transforms supply most of the cases. Tests that compose them
 * use uniform scale, because a rotated non-uniform scale can produce shear, which separate scale,
 * rotation and translation cannot hold.
 */
#include "Math/Transform.h"
#include "MathTestHelpers.h"

#include <gtest/gtest.h>

using namespace CoreTest;

namespace
{
// Scales stay between 0.5 and 2, so an inverse always exists.
FTransform RandomTransform(bool bUniformScale)
{
	const FRotator R(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
	const double S = Uniform(0.5, 2.0);
	const FVector Scale = bUniformScale ? FVector(S) : FVector(Uniform(0.5, 2.0), Uniform(0.5, 2.0), Uniform(0.5, 2.0));
	return FTransform(R, RandomVector(), Scale);
}

TEST(Transform, AppliesScaleThenRotationThenTranslation)
{
	const FTransform T(FRotator(0, 90, 0), FVector(10, 0, 0), FVector(2, 1, 1));
	// (1,0,0) scaled to (2,0,0), yawed to (0,2,0), moved to (10,2,0).
	EXPECT_VECTOR_NEAR(T.TransformPosition(FVector(1, 0, 0)), FVector(10, 2, 0), 1e-12);
	// A vector is scaled and turned but not moved.
	EXPECT_VECTOR_NEAR(T.TransformVector(FVector(1, 0, 0)), FVector(0, 2, 0), 1e-12);
	EXPECT_VECTOR_NEAR(T.TransformPositionNoScale(FVector(1, 0, 0)), FVector(10, 1, 0), 1e-12);
	// Undoes the steps in reverse: subtract the location, turn back, then divide by the scale.
	EXPECT_VECTOR_NEAR(T.InverseTransformPosition(FVector(10, 2, 0)), FVector(1, 0, 0), 1e-12);
	EXPECT_EQ(T.GetLocation(), FVector(10, 0, 0));
	EXPECT_TRUE(T.Rotator().Equals(FRotator(0, 90, 0), 1e-9));
	EXPECT_EQ(FTransform::Identity.TransformPosition(FVector(1, 2, 3)), FVector(1, 2, 3));
}

TEST(Transform, MatchesItsMatrixAndRoundTrips)
{
	for (int32 I = 0; I < 100; ++I)
	{
		// Non-uniform scale is fine here, since no two transforms are combined.
		const FTransform T = RandomTransform(false);
		const FMatrix M = T.ToMatrixWithScale();
		const FVector P = RandomVector();
		EXPECT_VECTOR_NEAR(M.TransformPosition(P).XYZ(), T.TransformPosition(P), 1e-9);
		EXPECT_VECTOR_NEAR(T.InverseTransformPosition(T.TransformPosition(P)), P, 1e-9);
		EXPECT_VECTOR_NEAR(T.InverseTransformVector(T.TransformVector(P)), P, 1e-9);
		const FTransform Back(M);
		EXPECT_TRUE(Back.Equals(T, 1e-9)) << T.ToString() << " vs " << Back.ToString();
		EXPECT_VECTOR_NEAR(T.ToMatrixNoScale().TransformPosition(P).XYZ(), T.TransformPositionNoScale(P), 1e-9);
	}
	// A mirror survives the round trip as a negative X scale.
	const FMatrix Mirror = FScaleMatrix(FVector(-1, 2, 3)) * FRotationTranslationMatrix(FRotator(10, 20, 30), FVector(1, 2, 3));
	const FTransform Mirrored(Mirror);
	// A matrix shows that something is mirrored but not along which axis, so the sign is put on X
	// by convention. The matrix comparison below is free of that choice.
	EXPECT_LT(Mirrored.GetScale3D().X, 0.0);
	EXPECT_TRUE(Mirrored.ToMatrixWithScale().Equals(Mirror, 1e-9));
}

TEST(Transform, CompositionAppliesLeftFirst)
{
	for (int32 I = 0; I < 100; ++I)
	{
		const FTransform A = RandomTransform(true), B = RandomTransform(true);
		const FVector P = RandomVector();
		// The left operand applies first, the reverse of quaternion multiplication.
		EXPECT_VECTOR_NEAR((A * B).TransformPosition(P), B.TransformPosition(A.TransformPosition(P)), 1e-8);
		EXPECT_TRUE((A * B).ToMatrixWithScale().Equals(A.ToMatrixWithScale() * B.ToMatrixWithScale(), 1e-8));
		// Inverse undoes it exactly for uniform scale.
		EXPECT_VECTOR_NEAR(A.Inverse().TransformPosition(A.TransformPosition(P)), P, 1e-8);
		EXPECT_TRUE((A * A.Inverse()).Equals(FTransform::Identity, 1e-9));
	}
	// Scale along the axes of an unrotated parent composes exactly too.
	const FTransform Child(FQuat::Identity, FVector(1, 1, 1), FVector(1, 2, 3));
	const FTransform Parent(FQuat::Identity, FVector(5, 0, 0), FVector(2, 2, 1));
	// The child gives (1,2,3) + (1,1,1) = (2,3,4). The parent scales that to (4,6,4) and moves it
	// to (9,6,4).
	EXPECT_VECTOR_NEAR((Child * Parent).TransformPosition(FVector(1, 1, 1)), FVector(9, 6, 4), 1e-12);
}

TEST(Transform, RelativeTransform)
{
	for (int32 I = 0; I < 100; ++I)
	{
		const FTransform World = RandomTransform(true), Parent = RandomTransform(true);
		const FTransform Relative = World.GetRelativeTransform(Parent);
		// Relative to the parent and then through the parent must lead back to the world
		// transform.
		EXPECT_TRUE((Relative * Parent).Equals(World, 1e-8));
	}
	// Zero scale does not produce infinities.
	const FTransform Flat(FQuat::Identity, FVector(0, 0, 0), FVector(1, 1, 0));
	EXPECT_FALSE(FTransform::Identity.GetRelativeTransform(Flat).ContainsNaN());
	EXPECT_FALSE(Flat.Inverse().ContainsNaN());
	// The flattened Z cannot be recovered, so it comes back as 0 and not as a division by zero.
	EXPECT_EQ(Flat.InverseTransformPosition(FVector(1, 1, 1)), FVector(1, 1, 0));
}

TEST(Transform, Blend)
{
	const FTransform A(FRotator(0, 0, 0), FVector(0, 0, 0), FVector(1, 1, 1));
	const FTransform B(FRotator(0, 90, 0), FVector(10, 0, 0), FVector(3, 3, 3));
	FTransform Mid;
	// Halfway gives location 5, scale 2 and yaw 45.
	Mid.Blend(A, B, 0.5f);
	EXPECT_VECTOR_NEAR(Mid.GetLocation(), FVector(5, 0, 0), 1e-12);
	EXPECT_VECTOR_NEAR(Mid.GetScale3D(), FVector(2, 2, 2), 1e-12);
	EXPECT_NEAR(Mid.Rotator().Yaw, 45.0, 1e-6);
	// Mid still holds the earlier blend, so this also shows that Blend replaces the old contents.
	Mid.Blend(A, B, 0.0f);
	EXPECT_TRUE(Mid.Equals(A));
	Mid.Blend(A, B, 1.0f);
	EXPECT_TRUE(Mid.Equals(B));
}
} // namespace
