/*
 * Checks the matrix types with hand-worked numbers and with identities such as M times its inverse
 * giving the identity. Vectors are rows multiplied from the left, so products read from left to
 * right and translation sits in the last row; the later tests build on that. Whole-number cases
 * compare exactly, while cases that involve trigonometry or inversion allow a small tolerance. The
 * tests share no state, but the inverse test draws its inputs from the random helpers.
 */
#include "Math/Matrix.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CoreTest;

namespace
{
TEST(Matrix, RowVectorConventionAndTranslationRow)
{
	const FMatrix T = FTranslationMatrix(FVector(10, 20, 30));
	EXPECT_EQ(T.M[3][0], 10);
	EXPECT_EQ(T.M[3][1], 20);
	EXPECT_EQ(T.M[3][2], 30);
	EXPECT_EQ(T.GetOrigin(), FVector(10, 20, 30));
	EXPECT_EQ(T.TransformPosition(FVector(1, 2, 3)).XYZ(), FVector(11, 22, 33));
	// Directions ignore the translation row, so a pure move leaves them unchanged.
	EXPECT_EQ(T.TransformVector(FVector(1, 2, 3)).XYZ(), FVector(1, 2, 3));
	// A * B applies A first: scale by 2, then move.
	const FMatrix ScaleThenMove = FScaleMatrix(2.0) * T;
	// 1 * 2 + 10 = 12 on X. The reverse order below gives (1 + 10) * 2 = 22, so a swapped
	// multiplication order cannot pass both.
	EXPECT_EQ(ScaleThenMove.TransformPosition(FVector(1, 1, 1)).XYZ(), FVector(12, 22, 32));
	const FMatrix MoveThenScale = T * FScaleMatrix(2.0);
	EXPECT_EQ(MoveThenScale.TransformPosition(FVector(1, 1, 1)).XYZ(), FVector(22, 42, 62));
	// Multiplying a row vector with W = 1 must match TransformPosition in all four components, W
	// included.
	EXPECT_EQ(FVector4(1, 1, 1, 1) * ScaleThenMove, ScaleThenMove.TransformPosition(FVector(1, 1, 1)));
	EXPECT_EQ(FMatrix::Identity, FMatrix());
	EXPECT_EQ(FMatrix().TransformPosition(FVector(4, 5, 6)).XYZ(), FVector(4, 5, 6));
}

TEST(Matrix, InverseDeterminantTranspose)
{
	for (int32 I = 0; I < 50; ++I)
	{
		const FRotator R(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
		// Scales start at 0.5, so the determinant stays at or above about 0.125 and the inverse
		// never takes the singular path tested below.
		const FMatrix M =
			FScaleMatrix(FVector(Uniform(0.5, 3), Uniform(0.5, 3), Uniform(0.5, 3))) * FRotationTranslationMatrix(R, RandomVector());
		EXPECT_TRUE((M * M.Inverse()).Equals(FMatrix::Identity, 1e-9));
		const FVector P = RandomVector();
		EXPECT_VECTOR_NEAR(M.InverseTransformPosition(M.TransformPosition(P).XYZ()), P, 1e-9);
		EXPECT_NEAR(FRotationMatrix(R).Determinant(), 1.0, 1e-12);
		// A pure rotation has its transpose as its inverse, which holds only while no scale is
		// mixed in.
		EXPECT_TRUE((FRotationMatrix(R) * FRotationMatrix(R).GetTransposed()).Equals(FMatrix::Identity, 1e-12));
	}
	EXPECT_NEAR(FScaleMatrix(FVector(2, 3, 4)).Determinant(), 24.0, 1e-12);
	// Mirroring one axis flips handedness, which shows as a negative determinant.
	EXPECT_NEAR(FScaleMatrix(FVector(-1, 1, 1)).RotDeterminant(), -1.0, 1e-12);
	// A singular matrix inverts to the identity rather than to NaN or infinity.
	const FMatrix Singular = FScaleMatrix(FVector(1, 0, 1));
	EXPECT_EQ(Singular.Inverse(), FMatrix::Identity);
	EXPECT_FALSE(FMatrix(ForceInit).Inverse().ContainsNaN());
}

TEST(Matrix, ScaleAxesAndRotatorExtraction)
{
	const FRotator R(20, -60, 35);
	// Scale comes first, so it acts along the local axes: each of the first three rows is a
	// rotated axis multiplied by its own scale factor.
	const FMatrix M = FScaleMatrix(FVector(2, 3, 4)) * FRotationTranslationMatrix(R, FVector(1, 2, 3));
	EXPECT_VECTOR_NEAR(M.GetScaleVector(), FVector(2, 3, 4), 1e-12);
	EXPECT_VECTOR_NEAR(M.GetUnitAxis(EAxis::X), R.Vector(), 1e-12);
	EXPECT_VECTOR_NEAR(M.GetScaledAxis(EAxis::Z), R.RotateVector(FVector(0, 0, 4)), 1e-12);
	// The angles must come out unaffected by the unequal scales 2, 3 and 4.
	EXPECT_TRUE(M.Rotator().Equals(R, 1e-9));
	// Removing the scale must leave the translation row as it was.
	EXPECT_TRUE(M.GetMatrixWithoutScale().Equals(FRotationTranslationMatrix(R, FVector(1, 2, 3)), 1e-12));
	EXPECT_TRUE(FScaleRotationTranslationMatrix(FVector(2, 3, 4), R, FVector(1, 2, 3)).Equals(M, 1e-12));
	EXPECT_TRUE(
		FQuatRotationTranslationMatrix(R.Quaternion(), FVector(1, 2, 3)).Equals(FRotationTranslationMatrix(R, FVector(1, 2, 3)), 1e-12));
}

TEST(Matrix, MakeFromAxes)
{
	// The inputs include directions parallel and opposite to the up hint (0, 0, 1), where a cross
	// product with it vanishes and another axis is needed, and vectors that are not unit length,
	// which must be normalized.
	for (const FVector& X : {FVector(1, 0, 0), FVector(0, 0, 1), FVector(0, 0, -3), FVector(1, 2, 3), FVector(-1, 0.001, 0)})
	{
		for (const FMatrix& M : {FRotationMatrix::MakeFromX(X), FRotationMatrix::MakeFromXZ(X, FVector(0, 0, 1))})
		{
			EXPECT_VECTOR_NEAR(M.GetScaledAxis(EAxis::X), X.GetSafeNormal(), 1e-12);
			// Together with the transpose check this proves a proper rotation: perpendicular unit
			// axes and no mirroring.
			EXPECT_NEAR(M.RotDeterminant(), 1.0, 1e-9);
			EXPECT_TRUE((M * M.GetTransposed()).Equals(FMatrix::Identity, 1e-9));
		}
		const FMatrix Z = FRotationMatrix::MakeFromZ(X);
		EXPECT_VECTOR_NEAR(Z.GetScaledAxis(EAxis::Z), X.GetSafeNormal(), 1e-12);
		EXPECT_NEAR(Z.RotDeterminant(), 1.0, 1e-9);
	}
	// X forward with Z kept as near up as possible: no roll.
	EXPECT_TRUE(FRotationMatrix::MakeFromXZ(FVector(1, 1, 0), FVector(0, 0, 1)).Rotator().Equals(FRotator(0, 45, 0), 1e-9));
}

TEST(Matrix, ViewAndProjection)
{
	// Camera at the origin looking down +X with +Z up: view space is X right, Y up, Z forward.
	const FMatrix View = FLookAtMatrix(FVector(0, 0, 0), FVector(10, 0, 0), FVector(0, 0, 1));
	EXPECT_VECTOR_NEAR(View.TransformPosition(FVector(10, 0, 0)).XYZ(), FVector(0, 0, 10), 1e-12);
	EXPECT_VECTOR_NEAR(View.TransformPosition(FVector(0, 1, 0)).XYZ(), FVector(1, 0, 0), 1e-12);
	EXPECT_VECTOR_NEAR(View.TransformPosition(FVector(0, 0, 1)).XYZ(), FVector(0, 1, 0), 1e-12);
	// The view direction is straight down, so +Z cannot serve as up; +X is passed instead. The
	// target is 5 units away and must land at view Z = 5.
	const FMatrix Moved = FLookAtMatrix(FVector(5, 5, 5), FVector(5, 5, 0), FVector(1, 0, 0));
	EXPECT_VECTOR_NEAR(Moved.TransformPosition(FVector(5, 5, 0)).XYZ(), FVector(0, 0, 5), 1e-12);

	// The projection takes half the field of view, so this is 90 degrees in full and the
	// horizontal edge lies where X equals Z.
	const double HalfFov = FMath::DegreesToRadians(45.0);
	const FMatrix Projection = FPerspectiveMatrix(HalfFov, 1920, 1080, 10, 1000);
	const FVector4 Near = Projection.TransformFVector4(FVector4(0, 0, 10, 1));
	const FVector4 Far = Projection.TransformFVector4(FVector4(0, 0, 1000, 1));
	// Depth is meaningful only after the divide by W: 0 at the near plane and 1 at the far plane
	// here, swapped in the reversed matrix below.
	EXPECT_NEAR(Near.Z / Near.W, 0.0, 1e-12);
	EXPECT_NEAR(Far.Z / Far.W, 1.0, 1e-12);
	const FVector4 Edge = Projection.TransformFVector4(FVector4(100, 0, 100, 1)); // 45 degrees to the right
	EXPECT_NEAR(Edge.X / Edge.W, 1.0, 1e-12);
	const FMatrix Reversed = FReversedZPerspectiveMatrix(HalfFov, 1920, 1080, 10, 1000);
	const FVector4 RNear = Reversed.TransformFVector4(FVector4(0, 0, 10, 1));
	const FVector4 RFar = Reversed.TransformFVector4(FVector4(0, 0, 1000, 1));
	EXPECT_NEAR(RNear.Z / RNear.W, 1.0, 1e-12);
	EXPECT_NEAR(RFar.Z / RFar.W, 0.0, 1e-12);
	// Both ways of depth share the rest: 45 degrees to the right and (at 16:9) to the top edge, W from view Z.
	for (const FMatrix& Each : {Projection, Reversed})
	{
		const FVector4 Right = Each.TransformFVector4(FVector4(100, 0, 100, 1));
		// The top edge is at Y = 100 * 1080 / 1920 = 56.25 for a depth of 100, because the
		// vertical extent shrinks with the aspect ratio.
		const FVector4 Top = Each.TransformFVector4(FVector4(0, 100 * 1080.0 / 1920.0, 100, 1));
		EXPECT_NEAR(Right.X / Right.W, 1.0, 1e-12);
		EXPECT_NEAR(Right.Y / Right.W, 0.0, 1e-12);
		EXPECT_NEAR(Top.Y / Top.W, 1.0, 1e-12);
		EXPECT_NEAR(Top.X / Top.W, 0.0, 1e-12);
		EXPECT_NEAR(Top.W, 100.0, 1e-12);
	}
	// Equal near and far distances ask for a projection without a far plane. Depth falls towards
	// zero but stays positive: near over view Z gives 10 / 1e9 = 1e-8, inside the bounds checked
	// below.
	const FMatrix Infinite = FReversedZPerspectiveMatrix(HalfFov, 1920, 1080, 10, 10);
	const FVector4 INear = Infinite.TransformFVector4(FVector4(0, 0, 10, 1));
	EXPECT_NEAR(INear.Z / INear.W, 1.0, 1e-12);
	const FVector4 IFar = Infinite.TransformFVector4(FVector4(0, 0, 1e9, 1));
	EXPECT_GT(IFar.Z / IFar.W, 0.0);
	EXPECT_LT(IFar.Z / IFar.W, 1e-6);
}

TEST(Matrix, FloatMatrixLayoutForUploads)
{
	const FMatrix44f M(FMatrix(FTranslationMatrix(FVector(1, 2, 3))));
	float Raw[16];
	// The raw copy is valid only while the matrix is exactly sixteen floats with no padding.
	static_assert(sizeof(FMatrix44f) == sizeof(Raw));
	std::memcpy(Raw, &M, sizeof(Raw));
	// Rows are contiguous, so M[3][0] is element 3 * 4 + 0 = 12 and the translation fills elements
	// 12 to 14.
	EXPECT_EQ(Raw[12], 1.0f);
	EXPECT_EQ(Raw[13], 2.0f);
	EXPECT_EQ(Raw[14], 3.0f);
	EXPECT_EQ(Raw[15], 1.0f);
	EXPECT_EQ(Raw[0], 1.0f);
	EXPECT_EQ(FMatrix44f(FMatrix44f::Identity), FMatrix44f());
	const FMatrix44f R = FRotationMatrix44f(FRotator(0, 90, 0));
	// A yaw of 90 degrees turns +X into +Y.
	EXPECT_NEAR(R.TransformVector(FVector3f(1, 0, 0)).Y, 1.0f, 1e-6f);
	EXPECT_TRUE((R * R.Inverse()).Equals(FMatrix44f::Identity, 1e-6f));
}
} // namespace
