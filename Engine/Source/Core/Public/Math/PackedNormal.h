// A unit vector and a sign in 32 bits: x, y, z as 10-bit and w as 2-bit signed normalised integers (x in the low
// bits), the layout the GPU reads as a normalised 2-10-10-10 attribute. Mesh sections keep their normals and
// tangents in it. Plain value, any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"

struct FPackedNormal
{
	uint32 Packed = 0;

	constexpr FPackedNormal() = default;
	constexpr FPackedNormal(float X, float Y, float Z, float W)
		: Packed(
			  Field(X, 511.0f, 0x3ffu) | (Field(Y, 511.0f, 0x3ffu) << 10) | (Field(Z, 511.0f, 0x3ffu) << 20) | (Field(W, 1.0f, 0x3u) << 30))
	{
	}
	constexpr explicit FPackedNormal(const FVector4f& Vector) : FPackedNormal(Vector.X, Vector.Y, Vector.Z, Vector.W) {}

	// As the GPU reads it: each field over its largest value, -1 at least.
	constexpr FVector4f ToVector4f() const
	{
		return FVector4f(Unpack(Packed, 10, 511.0f), Unpack(Packed >> 10, 10, 511.0f), Unpack(Packed >> 20, 10, 511.0f),
			Unpack(Packed >> 30, 2, 1.0f));
	}
	constexpr FVector3f ToVector3f() const
	{
		const FVector4f Vector = ToVector4f();
		return FVector3f(Vector.X, Vector.Y, Vector.Z);
	}

	constexpr bool operator==(const FPackedNormal& Other) const { return Packed == Other.Packed; }

private:
	// Value clamped to [-1, 1], scaled and rounded to nearest (halves away from zero), as two's complement in Mask.
	static constexpr uint32 Field(float Value, float Scale, uint32 Mask)
	{
		const float Clamped = Value > 1.0f ? 1.0f : (Value < -1.0f ? -1.0f : (Value == Value ? Value : 0.0f));
		const float Scaled = Clamped * Scale;
		const int32 Rounded = static_cast<int32>(Scaled < 0.0f ? Scaled - 0.5f : Scaled + 0.5f);
		return static_cast<uint32>(Rounded) & Mask;
	}
	static constexpr float Unpack(uint32 Bits, int32 Width, float Scale)
	{
		const uint32 Mask = (1u << Width) - 1u;
		const uint32 Value = Bits & Mask;
		const int32 Signed =
			(Value & (1u << (Width - 1))) ? static_cast<int32>(Value) - static_cast<int32>(1u << Width) : static_cast<int32>(Value);
		const float Result = static_cast<float>(Signed) / Scale;
		return Result < -1.0f ? -1.0f : Result;
	}
};
