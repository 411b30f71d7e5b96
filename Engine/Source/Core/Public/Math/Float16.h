// IEEE 754 half-precision floats (FFloat16) for vertex and animation data: float -> half rounds to nearest, ties to
// even; overflow gives infinity; NaN stays NaN. Plain value.
#pragma once

#include "CoreTypes.h"

struct FFloat16
{
	uint16 Encoded = 0;

	constexpr FFloat16() = default;
	FFloat16(float Value) { Set(Value); }
	static constexpr FFloat16 FromBits(uint16 Bits)
	{
		FFloat16 Result;
		Result.Encoded = Bits;
		return Result;
	}

	FFloat16& operator=(float Value)
	{
		Set(Value);
		return *this;
	}
	operator float() const { return GetFloat(); }
	constexpr bool operator==(const FFloat16& Other) const { return Encoded == Other.Encoded; }

	void Set(float Value) { Encoded = FloatToHalfBits(Value); }
	// Same as Set: the conversion is already total, so there is no cheaper unchecked form.
	void SetWithoutBounds(float Value) { Set(Value); }
	float GetFloat() const { return HalfBitsToFloat(Encoded); }

	static uint16 FloatToHalfBits(float Value);
	static float HalfBitsToFloat(uint16 Bits);
	// Largest finite half (65504).
	static constexpr float MaxValue = 65504.0f;
};
