/*
 * Runs the same operations on a single precision transform and on the double one it was built
 * from, and expects matching results for points, composition, inverse, relative transform and
 * matrix. The identity is checked on both sides of a product.
 */
#include "CoreMinimal.h"

#include <gtest/gtest.h>

TEST(Transform3f, MatchesTheDoubleTransformItWasMadeFrom)
{
	const FTransform A(FRotator(10.0, 35.0, -20.0), FVector(100.0, -50.0, 25.0), FVector(2.0, 2.0, 2.0));
	const FTransform B(FRotator(-45.0, 90.0, 5.0), FVector(-10.0, 5.0, 300.0));
	const FTransform3f A3(A);
	const FTransform3f B3(B);

	const FVector P(12.0, -7.0, 3.5);
	// The float result is widened before the comparison. Coordinates in the hundreds lose digits
	// in float, hence 1e-3.
	EXPECT_TRUE(FVector(A3.TransformPosition(FVector3f(P))).Equals(A.TransformPosition(P), 1e-3));
	EXPECT_TRUE((A3 * B3).ToTransform().Equals(A * B, 1e-3));
	EXPECT_TRUE(A3.Inverse().ToTransform().Equals(A.Inverse(), 1e-3));
	EXPECT_TRUE(A3.GetRelativeTransform(B3).ToTransform().Equals(A.GetRelativeTransform(B), 1e-3));

	const FMatrix44f M = A3.ToMatrixWithScale();
	const FMatrix Md = A.ToMatrixWithScale();
	for (int R = 0; R < 4; ++R)
		for (int C = 0; C < 4; ++C)
			EXPECT_NEAR(M.M[R][C], Md.M[R][C], 1e-3) << R << "," << C;
}

TEST(Transform3f, IdentityLeavesPointsAndComposesNeutrally)
{
	const FTransform3f T(FTransform(FRotator(0.0, 30.0, 0.0), FVector(1.0, 2.0, 3.0)));
	EXPECT_TRUE((T * FTransform3f::Identity).Equals(T));
	EXPECT_TRUE((FTransform3f::Identity * T).Equals(T));
	EXPECT_TRUE(FTransform3f::Identity.TransformPosition(FVector3f(4.0f, 5.0f, 6.0f)).Equals(FVector3f(4.0f, 5.0f, 6.0f)));
	EXPECT_FALSE(T.ContainsNaN());
}
