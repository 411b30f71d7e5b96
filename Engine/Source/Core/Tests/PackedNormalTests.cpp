/*
 * Checks the packing of four floats into one 32-bit word and back. The first test fixes the exact
 * bits, and the second bounds the error of a round trip.
 */
#include "Math/PackedNormal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(PackedNormal, FieldsSitWhereTheGpuReadsThem)
{
	struct FCase
	{
		FVector4f In;
		// Expected word. For example, 0.6 * 511 = 306.6 rounds to 307, and -1 becomes -511, which
		// is 1024 - 511 = 513 in ten bits; in the two bits of w, -1 is 3.
		uint32 Bits;
	};
	// x in bits 0-9, y 10-19, z 20-29, w 30-31, each two's complement; values round to nearest, clamp to -1..1, NaN is 0.
	const FCase Cases[] = {
		{FVector4f(1, 0, 0, 1), 511u | (1u << 30)},
		{FVector4f(-1, 0, 0, -1), 513u | (3u << 30)},
		{FVector4f(0, 1, 0, 1), (511u << 10) | (1u << 30)},
		{FVector4f(0, 0, -1, 1), (513u << 20) | (1u << 30)},
		{FVector4f(0, 0.6f, 0.8f, -1), (307u << 10) | (409u << 20) | (3u << 30)},
		{FVector4f(2.5f, -7.0f, 0.0f, 0.0f), 511u | (513u << 10)},
		{FVector4f(NAN, 0.7f / 511.0f, -0.7f / 511.0f, 1), (1u << 10) | (1023u << 20) | (1u << 30)},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FPackedNormal(Case.In).Packed, Case.Bits) << Case.In.X << " " << Case.In.Y << " " << Case.In.Z << " " << Case.In.W;
	}
}

TEST(PackedNormal, AxesAndSignsComeBackExactlyAndTheRestWithinHalfAStep)
{
	for (const float Value : {-1.0f, 0.0f, 1.0f})
	{
		const FVector4f Back = FPackedNormal(Value, -Value, Value, Value < 0.0f ? -1.0f : 1.0f).ToVector4f();
		EXPECT_EQ(Back, FVector4f(Value, -Value, Value, Value < 0.0f ? -1.0f : 1.0f));
	}
	for (float Value = -1.0f; Value <= 1.0f; Value += 0.0137f)
	{
		const FVector3f Back = FPackedNormal(Value, 0.3f, -Value, 1.0f).ToVector3f();
		// Rounding to the nearest of the 1/511 steps is off by at most half a step; the extra 1e-6
		// covers float error.
		EXPECT_LE(std::fabs(Back.X - Value), 0.5f / 511.0f + 1e-6f) << Value;
		EXPECT_LE(std::fabs(Back.Z + Value), 0.5f / 511.0f + 1e-6f) << Value;
	}
	// The most negative field (-512) reads as -1, as the GPU reads it.
	FPackedNormal Lowest;
	// -512 / 511 is slightly below -1, so unpacking has to clamp; the w field of -2 needs the
	// same.
	Lowest.Packed = 512u | (2u << 30);
	EXPECT_EQ(Lowest.ToVector4f(), FVector4f(-1.0f, 0.0f, 0.0f, -1.0f));
}
} // namespace
