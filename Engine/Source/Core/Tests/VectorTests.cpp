/*
 * Checks the vector and integer point types by small examples whose results can be worked out by
 * hand, mostly with exact comparison. Besides arithmetic they cover tolerances and zero-length
 * input, conversion between float and double, text parsing, memory size and hashing. The hash
 * tests matter because these types serve as keys in unordered containers.
 */
#include "Math/IntPoint.h"
#include "Math/IntVector.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"
#include "Math/Vector4.h"
#include "MathTestHelpers.h"

#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

namespace
{
TEST(Vector, ArithmeticDotAndCross)
{
	const FVector A(1, 2, 3), B(4, -5, 6);
	EXPECT_EQ(A + B, FVector(5, -3, 9));
	EXPECT_EQ(A - B, FVector(-3, 7, -3));
	EXPECT_EQ(A * 2, FVector(2, 4, 6));
	// The scalar may stand on the left, and a float one works with the double vector.
	EXPECT_EQ(2.0f * A, FVector(2, 4, 6));
	EXPECT_EQ(A / 2, FVector(0.5, 1, 1.5));
	EXPECT_EQ(A * B, FVector(4, -10, 18));
	EXPECT_EQ(-A, FVector(-1, -2, -3));
	EXPECT_DOUBLE_EQ(A | B, 4 - 10 + 18);
	// Cross product in these coordinates: X ^ Y = Z.
	EXPECT_EQ(FVector(1, 0, 0) ^ FVector(0, 1, 0), FVector(0, 0, 1));
	// This is (27, 6, -13). Its dot product with A is 27 + 12 - 39 = 0, as the next check expects
	// of a perpendicular vector.
	EXPECT_EQ(A ^ B, FVector(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
	EXPECT_DOUBLE_EQ((A ^ B) | A, 0.0);
	// The steps give (5,-3,9), (10,-6,18), (9,-7,17) and (4.5,-3.5,8.5).
	FVector C = A;
	C += B;
	C *= 2;
	C -= FVector(1, 1, 1);
	C /= 2;
	EXPECT_EQ(C, FVector(4.5, -3.5, 8.5));
	EXPECT_EQ(FVector::UpVector, FVector(0, 0, 1));
	EXPECT_EQ(FVector::ForwardVector, FVector(1, 0, 0));
	EXPECT_EQ(FVector::RightVector, FVector(0, 1, 0));
}

TEST(Vector, SizeNormalsAndTolerances)
{
	const FVector V(3, 4, 12);
	EXPECT_DOUBLE_EQ(V.Size(), 13.0);
	EXPECT_DOUBLE_EQ(V.SizeSquared(), 169.0);
	EXPECT_DOUBLE_EQ(V.Size2D(), 5.0);
	EXPECT_NEAR(V.GetSafeNormal().Size(), 1.0, 1e-15);
	EXPECT_EQ(FVector(0, 0, 0).GetSafeNormal(), FVector(0, 0, 0));
	EXPECT_EQ(FVector(1e-5, 0, 0).GetSafeNormal(), FVector(0, 0, 0)); // squared size under the tolerance
	// The second argument is returned when the vector is too short to normalise.
	EXPECT_EQ(FVector(0, 0, 0).GetSafeNormal(UE_SMALL_NUMBER, FVector(1, 0, 0)), FVector(1, 0, 0));
	EXPECT_TRUE(FVector(3, 4, 9).GetSafeNormal2D().Equals(FVector(0.6, 0.8, 0), 1e-15));
	EXPECT_EQ(FVector(3, 4, 9).GetSafeNormal2D().Z, 0.0);
	FVector N(0, 0, 5);
	EXPECT_TRUE(N.Normalize());
	EXPECT_EQ(N, FVector(0, 0, 1));
	FVector Zero(0, 0, 0);
	// A zero vector has no direction, which callers learn from the false result.
	EXPECT_FALSE(Zero.Normalize());
	// The default tolerance lies between 1e-5 and 1e-3, as this line and the next show.
	EXPECT_TRUE(FVector(1, 2, 3).Equals(FVector(1.00001, 2, 3)));
	EXPECT_FALSE(FVector(1, 2, 3).Equals(FVector(1.001, 2, 3)));
	EXPECT_TRUE(FVector(1, 2, 3).Equals(FVector(1.001, 2, 3), 0.01));
	EXPECT_TRUE(FVector(1e-5, 0, 0).IsNearlyZero());
	EXPECT_TRUE(FVector(0, 0, 1).IsNormalized());
	EXPECT_DOUBLE_EQ(FVector::Dist(FVector(1, 1, 1), FVector(4, 5, 1)), 5.0);
	// The height difference of 200 is ignored: 9 + 16 = 25.
	EXPECT_DOUBLE_EQ(FVector::DistSquared2D(FVector(0, 0, 100), FVector(3, 4, -100)), 25.0);
	EXPECT_EQ(FVector(10, 0, 0).GetClampedToMaxSize(3), FVector(3, 0, 0));
	// Clamping shortens long vectors but never stretches short ones.
	EXPECT_EQ(FVector(1, 0, 0).GetClampedToMaxSize(3), FVector(1, 0, 0));
	EXPECT_EQ(FVector(5, -7, 2).BoundToCube(4), FVector(4, -4, 2));
	EXPECT_EQ(FVector(2, 3, 4).ProjectOnToNormal(FVector(0, 0, 1)), FVector(0, 0, 4));
	// Reflects across the plane with this normal: the dot product is -1, so twice the normal is
	// added.
	EXPECT_EQ(FVector(1, -1, 0).MirrorByVector(FVector(0, 1, 0)), FVector(1, 1, 0));
	EXPECT_TRUE(FVector(NAN, 0, 0).ContainsNaN());
	EXPECT_DOUBLE_EQ(FVector(1, 5, -2).GetMax(), 5.0);
	EXPECT_DOUBLE_EQ(FVector(1, 5, -7).GetAbsMax(), 7.0);
	EXPECT_NEAR(FVector(0, 1, 0).HeadingAngle(), UE_DOUBLE_PI / 2, 1e-15);
	FVector Axis1, Axis2;
	// Many pairs of axes would do, so the checks ask just that all three directions are
	// perpendicular.
	FVector(0, 0, 1).FindBestAxisVectors(Axis1, Axis2);
	EXPECT_NEAR(Axis1 | FVector(0, 0, 1), 0.0, 1e-12);
	EXPECT_NEAR(Axis2 | FVector(0, 0, 1), 0.0, 1e-12);
	EXPECT_NEAR(Axis1 | Axis2, 0.0, 1e-12);
}

TEST(Vector, FloatDoubleConversionAndStrings)
{
	// All three values are exactly representable in float, so the conversions can be compared
	// without a tolerance.
	const FVector D(1.5, -2.25, 1e10);
	const FVector3f F(D);
	EXPECT_EQ(F.X, 1.5f);
	EXPECT_EQ(F.Z, 1e10f);
	EXPECT_EQ(FVector(F).Y, -2.25);
	EXPECT_EQ(FVector(FIntVector(1, 2, 3)), FVector(1, 2, 3));
	EXPECT_EQ(D.ToString(), "X=1.500 Y=-2.250 Z=10000000000.000");
	FVector Parsed;
	ASSERT_TRUE(Parsed.InitFromString("X=1.5 Y=-2 Z=3e2"));
	EXPECT_EQ(Parsed, FVector(1.5, -2, 300));
	EXPECT_FALSE(Parsed.InitFromString("X=1 Y=2"));
	// The failed parse above must leave the earlier value whole, with no X already overwritten.
	EXPECT_EQ(Parsed, FVector(1.5, -2, 300));
	// "MAX=" must not be read as "X=".
	EXPECT_FALSE(Parsed.InitFromString("MAX=1 Y=2 Z=3"));
	EXPECT_EQ(FVector(FVector2D(1, 2), 3), FVector(1, 2, 3));
	// 0.0 and -0.0 compare equal but differ in their bits, so a hash over raw bytes would break
	// lookups.
	EXPECT_EQ(GetTypeHash(FVector(0.0, 1, 2)), GetTypeHash(FVector(-0.0, 1, 2)));
}

TEST(Vector2D, Basics)
{
	const FVector2D A(3, 4);
	EXPECT_DOUBLE_EQ(A.Size(), 5.0);
	EXPECT_EQ(A + FVector2D(1, 1), FVector2D(4, 5));
	EXPECT_EQ(A * 2, FVector2D(6, 8));
	EXPECT_DOUBLE_EQ(A | FVector2D(1, 0), 3.0);
	// In two dimensions the cross product is a single number.
	EXPECT_DOUBLE_EQ(FVector2D(1, 0) ^ FVector2D(0, 1), 1.0);
	EXPECT_TRUE(A.GetSafeNormal().Equals(FVector2D(0.6, 0.8)));
	EXPECT_TRUE(FVector2D(1, 0).GetRotated(90).Equals(FVector2D(0, 1)));
	// Rounds to the nearest integer, where truncation would give 1 and -1.
	EXPECT_EQ(FVector2D(1.6, -1.6).IntPoint(), FIntPoint(2, -2));
	EXPECT_EQ(FVector2D(FVector(7, 8, 9)), FVector2D(7, 8));
	EXPECT_EQ(FVector2f(FVector2D(0.5, 0.25)), FVector2f(0.5f, 0.25f));
	EXPECT_EQ(A.ToString(), "X=3.000 Y=4.000");
}

TEST(Vector4, Basics)
{
	const FVector4f V(1, 2, 3, 4);
	EXPECT_EQ(V + V, FVector4f(2, 4, 6, 8));
	EXPECT_EQ(V.XYZ(), FVector3f(1, 2, 3));
	EXPECT_FLOAT_EQ(Dot4(V, V), 30.0f);
	EXPECT_FLOAT_EQ(Dot3(V, V), 14.0f);
	// W becomes 1 when a three-component vector is widened without one.
	EXPECT_EQ(FVector4f(FVector3f(1, 2, 3)).W, 1.0f);
	EXPECT_EQ(FVector4(FVector4f(1, 2, 3, 4)), FVector4(1, 2, 3, 4));
	// The sizes are those of four floats, three floats and three doubles. Padding or an added
	// member would stop the build.
	static_assert(sizeof(FVector4f) == 16);
	static_assert(sizeof(FVector3f) == 12);
	static_assert(sizeof(FVector) == 24);
}

TEST(IntVector, ArithmeticAndHashing)
{
	const FIntVector A(1, -2, 3);
	EXPECT_EQ(A + FIntVector(1, 1, 1), FIntVector(2, -1, 4));
	EXPECT_EQ(A * 3, FIntVector(3, -6, 9));
	EXPECT_EQ(FIntVector(7, -7, 8) / 2, FIntVector(3, -3, 4)); // truncating, as C++ integers divide
	EXPECT_EQ(A.GetMax(), 3);
	EXPECT_EQ(A.GetMin(), -2);
	EXPECT_EQ(A.GetAbsMax(), 3);
	EXPECT_EQ(FIntVector::ZeroValue, FIntVector(0, 0, 0));
	EXPECT_EQ(A.ToString(), "X=1 Y=-2 Z=3");
	EXPECT_EQ(FInt64Vector(5000000000LL, 0, -1).ToString(), "X=5000000000 Y=0 Z=-1");
	EXPECT_EQ(FIntPoint(3, 4) + FIntPoint(1, 1), FIntPoint(4, 5));
	EXPECT_EQ(FIntPoint(3, 4).ToString(), "X=3 Y=4");
	EXPECT_EQ(FIntPoint::NoneValue, FIntPoint(INDEX_NONE, INDEX_NONE));

	// Neighbouring chunk coordinates must not collide in a hashed container.
	std::unordered_set<FIntVector> Cells;
	// Distinct hash values are collected separately, because a set of cells would stay correct
	// even if hashes collided.
	std::unordered_set<size_t> Hashes;
	// Sixteen values per axis, from -8 to 7, give 16 * 16 * 16 = 4096 cells.
	for (int32 X = -8; X < 8; ++X)
	{
		for (int32 Y = -8; Y < 8; ++Y)
		{
			for (int32 Z = -8; Z < 8; ++Z)
			{
				Cells.insert(FIntVector(X, Y, Z));
				Hashes.insert(std::hash<FIntVector>{}(FIntVector(X, Y, Z)));
			}
		}
	}
	EXPECT_EQ(Cells.size(), 4096u);
	EXPECT_EQ(Hashes.size(), 4096u);
	std::unordered_map<FInt64Vector, int32> Map;
	// The low 32 bits of this X are zero, so a key cut to 32 bits would equal (0, 2, 3), which
	// must not be found below.
	Map[FInt64Vector(1LL << 40, 2, 3)] = 7;
	EXPECT_EQ(Map.at(FInt64Vector(1LL << 40, 2, 3)), 7);
	EXPECT_EQ(Map.count(FInt64Vector(0, 2, 3)), 0u);
	// The repeated point is dropped, while swapped coordinates remain a different key.
	std::unordered_set<FIntPoint> Points{{1, 2}, {2, 1}, {1, 2}};
	EXPECT_EQ(Points.size(), 2u);
	EXPECT_NE(GetTypeHash(FIntPoint(1, 2)), GetTypeHash(FIntPoint(2, 1)));
}
} // namespace
