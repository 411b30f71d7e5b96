/*
 * Checks scalar maths, interpolation, random numbers and Perlin noise, mostly against results
 * worked out by hand. Rounding and noise are also given NaN, infinities and huge values, where a
 * plain cast to an integer would be undefined. Random tests set a fixed seed first, because the
 * draws advance shared generator state and the order of calls decides each value. Noise is
 * compared with a separate implementation kept here, and FRandomStream with its recurrence stepped
 * alongside it.
 */
#include "Math/RandomStream.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace
{
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One input with the results expected from four conversions. The 32-bit results are held as int64
// too, so a single table serves both widths.
struct FRoundCase
{
	double Value;
	int64 Floor32, Floor64, Round32, Ceil32;
};

TEST(FMath, RoundingIsDefinedForNaNAndSaturates)
{
	// Halves round upwards, as floor(x + 0.5) does: 2.5 gives 3 and -1.5 gives -1. NaN becomes 0,
	// and values out of range stop at the nearest limit. The entries around 2147483648 fit in 64
	// bits but not in 32, so Floor32 saturates there while Floor64 stays exact.
	const FRoundCase Cases[] = {
		{0.0, 0, 0, 0, 0},
		{1.7, 1, 1, 2, 2},
		{-1.2, -2, -2, -1, -1},
		{-1.5, -2, -2, -1, -1},
		{2.5, 2, 2, 3, 3},
		{-0.0, 0, 0, 0, 0},
		{NaN, 0, 0, 0, 0},
		{Inf, INT32_MAX, INT64_MAX, INT32_MAX, INT32_MAX},
		{-Inf, INT32_MIN, INT64_MIN, INT32_MIN, INT32_MIN},
		{1e300, INT32_MAX, INT64_MAX, INT32_MAX, INT32_MAX},
		{-1e300, INT32_MIN, INT64_MIN, INT32_MIN, INT32_MIN},
		{2147483647.5, INT32_MAX, 2147483647, INT32_MAX, INT32_MAX},
		{2147483648.0, INT32_MAX, 2147483648LL, INT32_MAX, INT32_MAX},
		{-2147483648.0, INT32_MIN, -2147483648LL, INT32_MIN, INT32_MIN},
		{-2147483649.5, INT32_MIN, -2147483650LL, INT32_MIN, INT32_MIN},
		{9.3e18, INT32_MAX, INT64_MAX, INT32_MAX, INT32_MAX},
		{-9223372036854775808.0, INT32_MIN, INT64_MIN, INT32_MIN, INT32_MIN},
	};
	for (const FRoundCase& Case : Cases)
	{
		EXPECT_EQ(FMath::FloorToInt32(Case.Value), Case.Floor32) << Case.Value;
		EXPECT_EQ(FMath::FloorToInt64(Case.Value), Case.Floor64) << Case.Value;
		EXPECT_EQ(FMath::RoundToInt(Case.Value), Case.Round32) << Case.Value;
		EXPECT_EQ(FMath::CeilToInt(Case.Value), Case.Ceil32) << Case.Value;
	}
	EXPECT_EQ(FMath::CeilToInt(1.2), 2);
	EXPECT_EQ(FMath::CeilToInt(-1.7), -1);
	EXPECT_EQ(FMath::TruncToInt(-1.7), -1);
	EXPECT_EQ(FMath::TruncToInt(NaN), 0);
	EXPECT_EQ(FMath::FloorToInt(3.99f), 3);
	// Frac subtracts the floor, so the result is not negative: -0.25 - (-1) = 0.75.
	EXPECT_DOUBLE_EQ(FMath::Frac(-0.25), 0.75);
	// A zero divisor gives 0 here, where std::fmod would give NaN.
	EXPECT_EQ(FMath::Fmod(5.0, 0.0), 0.0);
}

TEST(FMath, ClampMinMaxAbs)
{
	EXPECT_EQ(FMath::Clamp(5, 0, 3), 3);
	EXPECT_EQ(FMath::Clamp(-5, 0, 3), 0);
	EXPECT_EQ(FMath::Clamp(2, 0, 3), 2);
	EXPECT_DOUBLE_EQ(FMath::Clamp(0.5f, 0.0, 1.0), 0.5);
	EXPECT_EQ(FMath::Max(3, 7), 7);
	EXPECT_EQ(FMath::Min(3, 7), 3);
	EXPECT_EQ(FMath::Max3(1, 9, 4), 9);
	EXPECT_EQ(FMath::Abs(-4), 4);
	EXPECT_EQ(FMath::Sign(-2.5), -1.0);
	EXPECT_EQ(FMath::Square(3), 9);
	EXPECT_TRUE(FMath::IsNearlyEqual(1.0, 1.0 + 1e-9));
	EXPECT_FALSE(FMath::IsNearlyEqual(1.0, 1.001));
	EXPECT_TRUE(FMath::IsNearlyEqual(1.0, 1.001, 0.01));
	EXPECT_TRUE(FMath::IsNearlyZero(1e-9));
	EXPECT_NEAR(FMath::DegreesToRadians(180.0), UE_DOUBLE_PI, 1e-15);
	EXPECT_NEAR(FMath::RadiansToDegrees(UE_DOUBLE_PI / 2), 90.0, 1e-12);
	EXPECT_FLOAT_EQ(FMath::DegreesToRadians(90.0f), 1.5707964f);
	EXPECT_TRUE(FMath::IsPowerOfTwo(64u));
	EXPECT_FALSE(FMath::IsPowerOfTwo(65u));
	EXPECT_EQ(FMath::RoundUpToPowerOfTwo(65), 128u);
	// The ceiling is the smallest exponent that reaches the value: 64 is 2^6 exactly, while 65
	// needs 2^7.
	EXPECT_EQ(FMath::CeilLogTwo(64), 6u);
	EXPECT_EQ(FMath::CeilLogTwo(65), 7u);
	EXPECT_EQ(FMath::FloorLog2(65), 6u);
	EXPECT_EQ(FMath::DivideAndRoundUp(10, 3), 4);
}

TEST(FMath, WrapGridSnapAndAngles)
{
	// For integers both bounds belong to the range, so 0 to 4 has a period of five: 5 becomes 0,
	// and -11 in -2 to 2 becomes -11 + 10 = -1. The floating-point cases use a period of Max -
	// Min.
	EXPECT_EQ(FMath::Wrap(5, 0, 4), 0);
	EXPECT_EQ(FMath::Wrap(-1, 0, 4), 4);
	EXPECT_EQ(FMath::Wrap(4, 0, 4), 4);
	EXPECT_EQ(FMath::Wrap(-11, -2, 2), -1);
	EXPECT_DOUBLE_EQ(FMath::Wrap(370.0, 0.0, 360.0), 10.0);
	EXPECT_DOUBLE_EQ(FMath::Wrap(-10.0, 0.0, 360.0), 350.0);
	EXPECT_DOUBLE_EQ(FMath::GridSnap(17.0, 10.0), 20.0);
	// -14 is nearer to -10 than to -20. A grid size of zero, tested next, returns the value
	// unchanged.
	EXPECT_DOUBLE_EQ(FMath::GridSnap(-14.0, 10.0), -10.0);
	EXPECT_DOUBLE_EQ(FMath::GridSnap(3.0, 0.0), 3.0);
	EXPECT_NEAR(FMath::UnwindDegrees(190.0), -170.0, 1e-12);
	// The plain difference is -340, and the short way round is 20.
	EXPECT_NEAR(FMath::FindDeltaAngleDegrees(170.0, -170.0), 20.0, 1e-12);
	EXPECT_NEAR(FMath::ClampAngle(100.0, -45.0, 45.0), 45.0, 1e-12);
	EXPECT_NEAR(FMath::ClampAngle(-100.0, -45.0, 45.0), -45.0, 1e-12);
	// 350 degrees is the same direction as -10, which already lies within the limits.
	EXPECT_NEAR(FMath::ClampAngle(350.0, -45.0, 45.0), -10.0, 1e-12);
}

TEST(FMath, LerpAndInterpolation)
{
	EXPECT_DOUBLE_EQ(FMath::Lerp(10.0, 20.0, 0.25), 12.5);
	EXPECT_EQ(FMath::Lerp(FVector(0, 0, 0), FVector(10, 20, 30), 0.5f), FVector(5, 10, 15));
	// 5 is halfway through 0 to 10, so the result is halfway through 100 to 200. The input 50 is
	// held at the end of its range.
	EXPECT_DOUBLE_EQ(FMath::GetMappedRangeValueClamped(0, 10, 100, 200, 5), 150.0);
	EXPECT_DOUBLE_EQ(FMath::GetMappedRangeValueClamped(0, 10, 100, 200, 50), 200.0);
	EXPECT_DOUBLE_EQ(FMath::SmoothStep(0.0, 1.0, 0.5), 0.5);

	// Each step covers DeltaTime * Speed of what is left; speed 0 jumps; nearly there snaps.
	EXPECT_DOUBLE_EQ(FMath::FInterpTo(0.0, 10.0, 0.1, 5.0), 5.0);
	// DeltaTime * Speed is 5 here and is limited to 1, so a long frame lands on the target instead
	// of overshooting.
	EXPECT_DOUBLE_EQ(FMath::FInterpTo(0.0, 10.0, 1.0, 5.0), 10.0);
	EXPECT_DOUBLE_EQ(FMath::FInterpTo(0.0f, 10.0f, 0.1f, 0.0f), 10.0f);
	EXPECT_DOUBLE_EQ(FMath::FInterpTo(10.0 - 1e-5, 10.0, 0.01, 1.0), 10.0);
	// The constant form moves DeltaTime * Speed units, here 2, whatever the distance. From 9 only
	// 1 is left, so the next case stops at 10.
	EXPECT_DOUBLE_EQ(FMath::FInterpConstantTo(0.0, 10.0, 0.5, 4.0), 2.0);
	EXPECT_DOUBLE_EQ(FMath::FInterpConstantTo(9.0, 10.0, 0.5, 4.0), 10.0);
	EXPECT_EQ(FMath::VInterpTo(FVector(0, 0, 0), FVector(10, 0, 0), 0.1, 5.0), FVector(5, 0, 0));
	EXPECT_EQ(FMath::VInterpTo(FVector(0, 0, 0), FVector(10, 0, 0), 0.1, 0.0), FVector(10, 0, 0));
	EXPECT_EQ(FMath::VInterpConstantTo(FVector(0, 0, 0), FVector(10, 0, 0), 0.5, 4.0), FVector(2, 0, 0));
	EXPECT_EQ(FMath::VInterpConstantTo(FVector(0, 0, 0), FVector(1, 0, 0), 0.5, 4.0), FVector(1, 0, 0));
	FVector Position(0, 0, 0);
	for (int32 Frame = 0; Frame < 200; ++Frame)
	{
		// Each frame leaves 1 - 8/60, about 0.867, of the gap. After 200 frames the remainder is
		// far below the tolerance.
		Position = FMath::VInterpTo(Position, FVector(100, -50, 3), 1.0 / 60.0, 8.0);
	}
	EXPECT_TRUE(Position.Equals(FVector(100, -50, 3), 1e-3));
}

TEST(FMath, RandIsASeedable15BitSource)
{
	FMath::SRandInit(1234);
	std::vector<int32> First;
	for (int32 I = 0; I < 100; ++I)
	{
		First.push_back(FMath::Rand());
	}
	FMath::SRandInit(1234);
	for (int32 I = 0; I < 100; ++I)
	{
		EXPECT_EQ(FMath::Rand(), First[static_cast<size_t>(I)]);
	}
	// RandInit with the same seed must restart the same sequence as SRandInit.
	FMath::RandInit(1234);
	EXPECT_EQ(FMath::Rand(), First[0]);

	FMath::SRandInit(99);
	const int32 NextRand = FMath::Rand();
	FMath::SRandInit(99);
	// FRand is one Rand draw divided by 32767, so 1.0 itself can occur.
	EXPECT_FLOAT_EQ(FMath::FRand(), NextRand / 32767.0f);

	// Minimum and maximum start at the opposite ends, so the draws have to pull them across.
	int32 Min = FMath::RandMax, Max = 0;
	float MinF = 1, MaxF = 0;
	for (int32 I = 0; I < 200000; ++I)
	{
		const int32 R = FMath::Rand();
		Min = std::min(Min, R);
		Max = std::max(Max, R);
		const float F = FMath::FRand();
		ASSERT_GE(F, 0.0f);
		ASSERT_LE(F, 1.0f);
		MinF = std::min(MinF, F);
		MaxF = std::max(MaxF, F);
		// SRand excludes 1.0, unlike FRand.
		ASSERT_LT(FMath::SRand(), 1.0f);
	}
	// 200000 draws over 32768 values are about six per value, enough to meet both ends, and the
	// fixed seed keeps the outcome repeatable.
	EXPECT_EQ(Min, 0);
	EXPECT_EQ(Max, 32767);
	EXPECT_EQ(MinF, 0.0f);
	EXPECT_EQ(MaxF, 1.0f);
}

TEST(FMath, RandRangeIsInclusiveAndNeverOutside)
{
	FMath::SRandInit(7);
	std::set<int32> Seen;
	for (int32 I = 0; I < 2000; ++I)
	{
		const int32 R = FMath::RandRange(-1, 2);
		ASSERT_GE(R, -1);
		ASSERT_LE(R, 2);
		Seen.insert(R);
		const int32 H = FMath::RandHelper(3);
		ASSERT_GE(H, 0);
		ASSERT_LE(H, 2);
		const double D = FMath::FRandRange(2.0, 3.0);
		ASSERT_GE(D, 2.0);
		ASSERT_LE(D, 3.0);
	}
	// The four values -1, 0, 1 and 2 must all have turned up, so both bounds are reachable.
	EXPECT_EQ(Seen.size(), 4u);
	EXPECT_EQ(FMath::RandHelper(0), 0);
	EXPECT_EQ(FMath::RandHelper(-5), 0);
	EXPECT_EQ(FMath::RandRange(5, 5), 5);
	for (int32 I = 0; I < 100; ++I)
	{
		// This range holds 2^32 values, a count that fits in neither int32 nor uint32.
		const int32 Wide = FMath::RandRange(INT32_MIN, INT32_MAX);
		(void)Wide; // must not overflow (UBSan checks)
		const int64 Wide64 = FMath::RandRange(INT64_MIN + 1, INT64_MAX);
		ASSERT_GE(Wide64, INT64_MIN + 1);
	}
	const FVector V = FMath::VRand();
	EXPECT_NEAR(V.Size(), 1.0, 1e-9);
}

// The improved-noise reference, written out as published: its own permutation table, fade, grad and lerp.
namespace Reference
{
const int P[256] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21,
	10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20,
	125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92,
	41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116,
	188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206,
	59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
	129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191,
	179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4,
	150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};
// Holds the table twice so that lookups need no wrapping: p[X] + Y reaches 255 + 255 = 510, and
// the + 1 for the next corner makes 511, the last index.
int p[512];
// The constructor of the global object below fills p during static initialisation, before a test
// can call noise.
struct FInit
{
	FInit()
	{
		for (int i = 0; i < 256; i++)
		{
			p[256 + i] = p[i] = P[i];
		}
	}
} Init;
// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with no slope at either end, so neighbouring cells join
// smoothly.
double fade(double t)
{
	return t * t * t * (t * (t * 6 - 15) + 10);
}
double lerp(double t, double a, double b)
{
	return a + t * (b - a);
}
double grad(int hash, double x, double y, double z)
{
	// The low four bits choose two of the three offsets and their signs. For h = 5, u is x and v
	// is z; bit 0 negates u and bit 1 is clear, so the result is -x + z.
	int h = hash & 15;
	double u = h < 8 ? x : y, v = h < 4 ? y : h == 12 || h == 14 ? x : z;
	return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}
double noise(double x, double y, double z)
{
	// The mask repeats the lattice every 256 units and also handles negatives: -1 & 255 is 255.
	// The casts need coordinates within the range of int, which the caller's range of -600 to 600
	// satisfies.
	int X = (int)std::floor(x) & 255, Y = (int)std::floor(y) & 255, Z = (int)std::floor(z) & 255;
	// Keeps just the position inside the cell, so the cell indices above have to be taken first.
	x -= std::floor(x);
	y -= std::floor(y);
	z -= std::floor(z);
	double u = fade(x), v = fade(y), w = fade(z);
	// Hashes the corners one axis at a time: A and B are the two x sides, the second letter picks
	// the y side, and adding 1 to an index later picks the z side.
	int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z, B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
	// Blends the eight corners along x with u, then along y with v, and last along z with w.
	return lerp(w,
		lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)), lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
		lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
			lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
}
} // namespace Reference

TEST(FMath, PerlinNoiseMatchesTheReferenceAlgorithm)
{
	std::mt19937 Rng(42);
	// The span covers more than two periods of 256 and includes negative coordinates.
	std::uniform_real_distribution<double> Coord(-600.0, 600.0);
	double MinValue = 1, MaxValue = -1;
	for (int32 I = 0; I < 20000; ++I)
	{
		const FVector P(Coord(Rng), Coord(Rng), Coord(Rng));
		const float Value = FMath::PerlinNoise3D(P);
		ASSERT_NEAR(Value, Reference::noise(P.X, P.Y, P.Z), 1e-6) << P.ToString();
		MinValue = std::min<double>(MinValue, Value);
		MaxValue = std::max<double>(MaxValue, Value);
	}
	// It varies, and stays in the range the algorithm produces.
	EXPECT_LT(MinValue, -0.5);
	EXPECT_GT(MaxValue, 0.5);
	EXPECT_GE(MinValue, -1.0);
	EXPECT_LE(MaxValue, 1.0);
	// On a lattice point the weights select a single corner whose offset is zero, so its gradient
	// contributes exactly 0.
	for (const FVector& Lattice : {FVector(0, 0, 0), FVector(3, -7, 12), FVector(-256, 256, 1)})
	{
		EXPECT_EQ(FMath::PerlinNoise3D(Lattice), 0.0f);
	}
}

TEST(FMath, PerlinNoiseIsFiniteForAnyInput)
{
	for (const FVector& P : {FVector(NaN, 0, 0), FVector(0, Inf, 0), FVector(0, 0, -Inf), FVector(NaN, NaN, NaN)})
	{
		EXPECT_EQ(FMath::PerlinNoise3D(P), 0.0f);
	}
	// These are finite but mostly too large for a 32-bit cell index, so the result must stay
	// bounded without relying on a direct cast.
	for (const FVector& P : {FVector(1e300, -1e300, 0.5), FVector(4e9 + 0.25, 0.5, -3e9 - 0.75), FVector(1e18, 1e18, 1e18)})
	{
		const float Value = FMath::PerlinNoise3D(P);
		EXPECT_TRUE(std::isfinite(Value));
		EXPECT_LE(std::abs(Value), 1.0f);
	}
}
} // namespace

namespace
{
TEST(RandomStream, FollowsItsRecurrence)
{
	FRandomStream Stream(7);
	uint32 Seed = 7;
	for (int32 I = 0; I < 1000; ++I)
	{
		// Unsigned arithmetic wraps modulo 2^32 by definition, which the recurrence depends on.
		Seed = Seed * 196314165u + 907633515u;
		// The top 23 bits of the seed fill the mantissa under the exponent of 1.0, giving a number
		// from 1 up to but not including 2; subtracting 1 moves it to the range from 0 to below 1.
		const float Expected = std::bit_cast<float>(0x3F800000u | (Seed >> 9)) - 1.0f;
		const float Fraction = Stream.GetFraction();
		ASSERT_EQ(Fraction, Expected);
		ASSERT_GE(Fraction, 0.0f);
		ASSERT_LT(Fraction, 1.0f);
	}
	EXPECT_EQ(Stream.GetCurrentSeed(), static_cast<int32>(Seed));
	// Goes back to the initial seed 7, so the stream must now match a fresh one.
	Stream.Reset();
	FRandomStream Same(7);
	for (int32 I = 0; I < 100; ++I)
	{
		const int32 A = Stream.RandRange(-3, 3);
		ASSERT_EQ(A, Same.RandRange(-3, 3));
		ASSERT_GE(A, -3);
		ASSERT_LE(A, 3);
		const int32 H = Stream.RandHelper(5);
		// Each draw advances the seed, so both streams must make the same calls in the same order.
		ASSERT_EQ(H, Same.RandHelper(5));
		ASSERT_LT(H, 5);
	}
	EXPECT_EQ(Stream.RandHelper(0), 0);
	EXPECT_NEAR(Stream.VRand().Size(), 1.0, 1e-9);
	// With seed 0 the product vanishes and only the added constant remains.
	EXPECT_EQ(FRandomStream(0).GetUnsignedInt(), 907633515u);
}
} // namespace
