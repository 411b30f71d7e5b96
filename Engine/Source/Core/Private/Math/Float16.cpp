#include "Math/Float16.h"

#include <bit>

uint16 FFloat16::FloatToHalfBits(float Value)
{
	const uint32 Bits = std::bit_cast<uint32>(Value);
	const uint16 Sign = static_cast<uint16>((Bits >> 16) & 0x8000u);
	const uint32 Abs = Bits & 0x7FFFFFFFu;

	if (Abs >= 0x7F800000u)
	{
		// Infinity stays infinity; NaN keeps the top of its payload and is forced quiet so it cannot become Inf.
		return Abs > 0x7F800000u ? static_cast<uint16>(Sign | 0x7E00u | ((Abs >> 13) & 0x3FFu)) : static_cast<uint16>(Sign | 0x7C00u);
	}
	// 65520 is half-way between the largest half (65504) and the next step; ties go to even, which is infinity.
	if (Abs >= 0x477FF000u)
	{
		return static_cast<uint16>(Sign | 0x7C00u);
	}
	if (Abs < 0x38800000u)
	{
		// Below the smallest normal half (2^-14): a subnormal, counted in units of 2^-24. Exactly 2^-25 ties to 0.
		if (Abs <= 0x33000000u)
		{
			return Sign;
		}
		const uint32 Exponent = Abs >> 23;
		const uint32 Mantissa = (Abs & 0x7FFFFFu) | 0x800000u;
		const uint32 Shift = 126u - Exponent;
		uint32 Half = Mantissa >> Shift;
		const uint32 Remainder = Mantissa & ((1u << Shift) - 1u);
		const uint32 HalfWay = 1u << (Shift - 1u);
		if (Remainder > HalfWay || (Remainder == HalfWay && (Half & 1u)))
		{
			++Half;
		}
		return static_cast<uint16>(Sign | Half);
	}
	// Normal: rebias the exponent (127 -> 15) and round the 13 dropped mantissa bits; a carry moves into the
	// exponent, which is the correctly rounded result.
	uint32 Half = (Abs - 0x38000000u) >> 13;
	const uint32 Remainder = Abs & 0x1FFFu;
	if (Remainder > 0x1000u || (Remainder == 0x1000u && (Half & 1u)))
	{
		++Half;
	}
	return static_cast<uint16>(Sign | Half);
}

float FFloat16::HalfBitsToFloat(uint16 HalfBits)
{
	const uint32 Sign = static_cast<uint32>(HalfBits & 0x8000u) << 16;
	const uint32 Exponent = (HalfBits >> 10) & 0x1Fu;
	uint32 Mantissa = HalfBits & 0x3FFu;
	if (Exponent == 0)
	{
		if (Mantissa == 0)
		{
			return std::bit_cast<float>(Sign);
		}
		// Subnormal half: normalise into a float.
		int32 E = -1;
		do
		{
			++E;
			Mantissa <<= 1;
		} while ((Mantissa & 0x400u) == 0);
		Mantissa &= 0x3FFu;
		const uint32 FloatExponent = static_cast<uint32>(127 - 15 - E);
		return std::bit_cast<float>(Sign | (FloatExponent << 23) | (Mantissa << 13));
	}
	if (Exponent == 31)
	{
		return std::bit_cast<float>(Sign | 0x7F800000u | (Mantissa << 13));
	}
	return std::bit_cast<float>(Sign | ((Exponent + 112u) << 23) | (Mantissa << 13));
}
