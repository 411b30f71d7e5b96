/*
 * Checks conversion between 32-bit floats and 16-bit halves, with rounding to nearest and ties to
 * even. Chosen values cover the edges, a full loop decodes and re-encodes every half, and where
 * the compiler offers _Float16 its own conversion serves as a second opinion. NaNs are tested for
 * being NaN, not for their exact bits.
 */
#include "Math/Float16.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace
{
bool IsHalfNaN(uint16 Bits)
{
	// A NaN has all exponent bits set and a nonzero mantissa: 0x7E00 qualifies, while 0x7C00 is
	// infinity.
	return (Bits & 0x7C00u) == 0x7C00u && (Bits & 0x3FFu) != 0;
}

TEST(Float16, KnownValues)
{
	// Halves near 65504 are 32 apart, so 65520 is the tie that rounds up to infinity and 65519
	// still rounds down. 1.00048828125 lies midway between 0x3C00 and 0x3C01 and goes to the even
	// 0x3C00; 1.00146484375 lies between 0x3C01 and 0x3C02 and goes to 0x3C02.
	const std::pair<float, uint16> Cases[] = {{0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800},
		{65504.0f, 0x7BFF}, {65519.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e10f, 0x7C00}, {-1e10f, 0xFC00},
		{std::numeric_limits<float>::infinity(), 0x7C00}, {6.1035156e-5f, 0x0400}, {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0x0000},
		{2.9802326e-8f, 0x0001}, {1.0009766f, 0x3C01}, {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02}};
	for (const auto& [Value, Bits] : Cases)
	{
		EXPECT_EQ(FFloat16::FloatToHalfBits(Value), Bits) << Value;
	}
	EXPECT_TRUE(IsHalfNaN(FFloat16::FloatToHalfBits(std::numeric_limits<float>::quiet_NaN())));
	// A signalling NaN whose payload sits only in the low bits must not turn into infinity.
	EXPECT_TRUE(IsHalfNaN(FFloat16::FloatToHalfBits(std::bit_cast<float>(0x7F800001u))));
	EXPECT_TRUE(std::isnan(FFloat16::HalfBitsToFloat(0x7E00)));
	FFloat16 Half = 3.25f;
	EXPECT_EQ(static_cast<float>(Half), 3.25f);
	// 3.25 is 1.625 * 2: exponent 1 + 15 = 16 gives 0x4000, and 0.625 * 1024 = 640 adds 0x280.
	EXPECT_EQ(Half.Encoded, 0x4280);
	static_assert(sizeof(FFloat16) == 2);
}

TEST(Float16, EveryHalfDecodesAndReencodesExactly)
{
	// The counter is wider than 16 bits because a uint16 would wrap to 0 and never end the loop.
	for (uint32 Bits = 0; Bits < 0x10000u; ++Bits)
	{
		const uint16 H = static_cast<uint16>(Bits);
		const float F = FFloat16::HalfBitsToFloat(H);
		if (IsHalfNaN(H))
		{
			ASSERT_TRUE(std::isnan(F)) << Bits;
			continue;
		}
		ASSERT_EQ(FFloat16::FloatToHalfBits(F), H) << Bits;
	}
}

#if defined(__FLT16_MAX__)
uint16 CompilerHalfBits(float Value)
{
	const _Float16 Half = static_cast<_Float16>(Value);
	return std::bit_cast<uint16>(Half);
}

TEST(Float16, MatchesTheCompilersConversion)
{
	// Every half value, every midpoint between neighbours (the ties) and the floats on either side of them.
	for (uint32 Bits = 0; Bits < 0x7C00u; ++Bits)
	{
		for (const uint32 Sign : {0u, 0x8000u})
		{
			const float Low = FFloat16::HalfBitsToFloat(static_cast<uint16>(Bits | Sign));
			// At 0x7BFF the neighbour is 0x7C00, so High and Mid are infinity and the step towards
			// zero yields the largest finite float.
			const float High = FFloat16::HalfBitsToFloat(static_cast<uint16>((Bits + 1) | Sign));
			const float Mid = static_cast<float>((static_cast<double>(Low) + static_cast<double>(High)) / 2.0);
			for (const float F : {Low, Mid, std::nextafter(Mid, 0.0f), std::nextafter(Mid, High)})
			{
				ASSERT_EQ(FFloat16::FloatToHalfBits(F), CompilerHalfBits(F)) << F;
			}
			// Comparing bits, not values, tells -0 from +0.
			ASSERT_EQ(std::bit_cast<uint32>(FFloat16::HalfBitsToFloat(static_cast<uint16>(Bits | Sign))),
				std::bit_cast<uint32>(static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16>(Bits | Sign)))));
		}
	}
	std::mt19937 Rng(7);
	for (int32 I = 0; I < 1000000; ++I)
	{
		// Random bit patterns spread over all exponents, unlike a uniform range of values.
		const float F = std::bit_cast<float>(static_cast<uint32>(Rng()));
		if (std::isnan(F))
		{
			continue;
		}
		ASSERT_EQ(FFloat16::FloatToHalfBits(F), CompilerHalfBits(F)) << F;
	}
}
#endif
} // namespace
