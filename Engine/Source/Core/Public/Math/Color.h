// Colours: FLinearColor (float, linear light) and FColor (8-bit, usually sRGB-encoded, stored B, G, R, A as the
// engine packs it). FLinearColor(FColor) decodes sRGB through a 256-entry table; ToFColor(true) encodes. Plain values.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"

#include <cmath>
#include <string>
#include <string_view>

// Pairs a float colour for arithmetic with a compact 8-bit colour for storage and packing. Data
// usually enters by decoding an FColor, is combined as floats, and leaves through ToFColor or one
// of the quantising methods. Float arithmetic does not clamp, so intermediate values may leave [0,
// 1] until GetClamped or a conversion limits them. FColor builds its packed integers with shifts,
// so those values do not depend on the byte order of the machine, and its hash reuses the same
// packing.
struct FLinearColor
{
	float R = 0;
	float G = 0;
	float B = 0;
	// A default colour has alpha 0, while the constructor that takes three floats gives alpha 1.
	float A = 0;

	constexpr FLinearColor() = default;
	constexpr explicit FLinearColor(EForceInit) {}
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA) {}
	// sRGB-decodes R, G and B; alpha is linear (A / 255).
	FLinearColor(const FColor& Color);
	// A three-component vector carries no opacity, so the colour becomes opaque; double components
	// are narrowed to float.
	explicit FLinearColor(const FVector& Vector) : R(float(Vector.X)), G(float(Vector.Y)), B(float(Vector.Z)), A(1.0f) {}
	explicit FLinearColor(const FVector3f& Vector) : R(Vector.X), G(Vector.Y), B(Vector.Z), A(1.0f) {}
	explicit FLinearColor(const FVector4f& Vector) : R(Vector.X), G(Vector.Y), B(Vector.Z), A(Vector.W) {}

	// The decode table: sRGB byte -> linear value.
	static const float sRGBToLinearTable[256];
	static FLinearColor FromSRGBColor(const FColor& Color);
	// Treats each channel as linear: channel / 255.
	static FLinearColor FromPow22Color(const FColor& Color);
	// Hue in degrees [0, 360), saturation and value in [0, 1], in R, G, B.
	FLinearColor LinearRGBToHSV() const;
	FLinearColor HSVToLinearRGB() const;
	static FLinearColor MakeFromHSV8(uint8 H, uint8 S, uint8 V);
	static FLinearColor MakeRandomColor();

	// Clamped to [0, 1], quantised by floor(x * 255.999); bSRGB encodes R, G and B first.
	FColor ToFColor(bool bSRGB) const;
	FColor ToFColorSRGB() const;
	// Rounded to nearest, no encoding.
	FColor QuantizeRound() const;
	FColor Quantize() const;

	// There is no range check: 0, 1 and 2 select R, G and B, and any other index, negative ones
	// included, selects A.
	constexpr float& Component(int32 Index) { return Index == 0 ? R : (Index == 1 ? G : (Index == 2 ? B : A)); }
	constexpr float Component(int32 Index) const { return Index == 0 ? R : (Index == 1 ? G : (Index == 2 ? B : A)); }
	constexpr FLinearColor operator+(const FLinearColor& C) const { return {R + C.R, G + C.G, B + C.B, A + C.A}; }
	constexpr FLinearColor operator-(const FLinearColor& C) const { return {R - C.R, G - C.G, B - C.B, A - C.A}; }
	// Alpha is multiplied like the other channels, so tinting by a colour with A = 0.5 also halves
	// the opacity.
	constexpr FLinearColor operator*(const FLinearColor& C) const { return {R * C.R, G * C.G, B * C.B, A * C.A}; }
	// Divisors are not tested; a zero channel follows floating-point rules and gives infinity or
	// NaN.
	constexpr FLinearColor operator/(const FLinearColor& C) const { return {R / C.R, G / C.G, B / C.B, A / C.A}; }
	// Scaling covers alpha too: opaque white times 0.5 has A = 0.5. Use CopyWithNewOpacity
	// afterwards when the opacity must stay.
	constexpr FLinearColor operator*(float S) const { return {R * S, G * S, B * S, A * S}; }
	constexpr FLinearColor operator/(float S) const { return {R / S, G / S, B / S, A / S}; }
	// The whole sum is built before it is assigned, so adding a colour to itself reads unmodified
	// channels.
	constexpr FLinearColor& operator+=(const FLinearColor& C) { return *this = *this + C; }
	constexpr FLinearColor& operator-=(const FLinearColor& C) { return *this = *this - C; }
	constexpr FLinearColor& operator*=(const FLinearColor& C) { return *this = *this * C; }
	constexpr FLinearColor& operator*=(float S) { return *this = *this * S; }
	constexpr FLinearColor& operator/=(float S) { return *this = *this / S; }
	friend constexpr FLinearColor operator*(float S, const FLinearColor& C) { return C * S; }
	// Exact float comparison: results that went through different arithmetic may differ in the
	// last bits, and a NaN channel makes a colour unequal to itself. Equals takes a tolerance.
	constexpr bool operator==(const FLinearColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
	constexpr bool operator!=(const FLinearColor& C) const { return !(*this == C); }
	bool Equals(const FLinearColor& C, float Tolerance = float(UE_KINDA_SMALL_NUMBER)) const
	{
		// The comparison is strict, so a difference equal to Tolerance fails and a tolerance of 0
		// rejects even identical colours.
		return std::abs(R - C.R) < Tolerance && std::abs(G - C.G) < Tolerance && std::abs(B - C.B) < Tolerance &&
			std::abs(A - C.A) < Tolerance;
	}
	FLinearColor GetClamped(float InMin = 0.0f, float InMax = 1.0f) const
	{
		return {FMath::Clamp(R, InMin, InMax), FMath::Clamp(G, InMin, InMax), FMath::Clamp(B, InMin, InMax), FMath::Clamp(A, InMin, InMax)};
	}
	FLinearColor CopyWithNewOpacity(float NewOpacity) const { return {R, G, B, NewOpacity}; }
	// Rec. 709 luminance of a linear colour.
	float GetLuminance() const { return R * 0.2126f + G * 0.7152f + B * 0.0722f; }
	// Alpha counts as a channel here, so (0.1, 0.2, 0.3, 1) gives 1, not 0.3.
	float GetMax() const { return FMath::Max(FMath::Max(R, G), FMath::Max(B, A)); }
	float GetMin() const { return FMath::Min(FMath::Min(R, G), FMath::Min(B, A)); }
	// Squaring removes the sign, so each channel must lie within 0.0001 of zero: 0.00005 passes
	// and 0.001 fails. Alpha is ignored.
	bool IsAlmostBlack() const { return R * R < 1e-8f && G * G < 1e-8f && B * B < 1e-8f; }
	FLinearColor Desaturate(float Desaturation) const;
	static FLinearColor LerpUsingHSV(const FLinearColor& From, const FLinearColor& To, float Progress);
	static float Dist(const FLinearColor& V1, const FLinearColor& V2)
	{
		// Euclidean distance over four channels, alpha included: differences of 0.3 in R and 0.4
		// in G give 0.5.
		return std::sqrt(FMath::Square(V2.R - V1.R) + FMath::Square(V2.G - V1.G) + FMath::Square(V2.B - V1.B) + FMath::Square(V2.A - V1.A));
	}
	explicit operator FVector4f() const { return {R, G, B, A}; }
	std::string ToString() const;
	bool InitFromString(std::string_view InSourceString);

	static const FLinearColor White;
	static const FLinearColor Gray;
	static const FLinearColor Black;
	static const FLinearColor Transparent;
	static const FLinearColor Red;
	static const FLinearColor Green;
	static const FLinearColor Blue;
	static const FLinearColor Yellow;
};

// The field order is a storage layout and differs from the constructor's R, G, B, A argument
// order. Reordering the fields would change what code sees when it copies or reinterprets the raw
// bytes.
struct FColor
{
	// Memory order B, G, R, A: as a little-endian uint32 it reads 0xAARRGGBB.
	uint8 B = 0;
	uint8 G = 0;
	uint8 R = 0;
	uint8 A = 0;

	constexpr FColor() = default;
	constexpr explicit FColor(EForceInit) {}
	// Alpha defaults to 255 (opaque) here, whereas FColor() leaves it at 0.
	constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}
	// From 0xAARRGGBB.
	constexpr explicit FColor(uint32 InColor)
		: B(uint8(InColor & 0xFF)), G(uint8((InColor >> 8) & 0xFF)), R(uint8((InColor >> 16) & 0xFF)), A(uint8((InColor >> 24) & 0xFF))
	{
	}

	// Each channel is widened to uint32 before shifting, because a uint8 would be promoted to
	// signed int and a high alpha would not fit after a shift by 24. R=0x11, G=0x22, B=0x33,
	// A=0x44 gives 0x44112233, which the uint32 constructor turns back into the same colour.
	constexpr uint32 ToPackedARGB() const { return (uint32(A) << 24) | (uint32(R) << 16) | (uint32(G) << 8) | uint32(B); }
	// The letters run from the most significant byte to the least, so that same colour gives
	// 0x44332211 here and 0x11223344 from ToPackedRGBA.
	constexpr uint32 ToPackedABGR() const { return (uint32(A) << 24) | (uint32(B) << 16) | (uint32(G) << 8) | uint32(R); }
	constexpr uint32 ToPackedRGBA() const { return (uint32(R) << 24) | (uint32(G) << 16) | (uint32(B) << 8) | uint32(A); }
	constexpr uint32 ToPackedBGRA() const { return (uint32(B) << 24) | (uint32(G) << 16) | (uint32(R) << 8) | uint32(A); }
	constexpr uint32 DWColor() const { return ToPackedARGB(); }
	constexpr bool operator==(const FColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
	constexpr bool operator!=(const FColor& C) const { return !(*this == C); }
	// Saturating per-channel add.
	constexpr FColor& operator+=(const FColor& C)
	{
		// The sum is computed as int, so it can pass 255 before being limited: 200 + 100 is stored
		// as 255 instead of wrapping to 44.
		R = uint8(R + C.R > 255 ? 255 : R + C.R);
		G = uint8(G + C.G > 255 ? 255 : G + C.G);
		B = uint8(B + C.B > 255 ? 255 : B + C.B);
		A = uint8(A + C.A > 255 ? 255 : A + C.A);
		return *this;
	}
	// channel / 255 without sRGB decoding.
	FLinearColor ReinterpretAsLinear() const { return {R / 255.0f, G / 255.0f, B / 255.0f, A / 255.0f}; }
	FColor WithAlpha(uint8 Alpha) const { return {R, G, B, Alpha}; }
	// "RRGGBBAA" in upper-case hex.
	std::string ToHex() const;
	// "RRGGBB", "RRGGBBAA", "RGB" or "RGBA", with an optional leading '#'; anything else gives FColor() (all 0).
	static FColor FromHex(std::string_view HexString);
	std::string ToString() const;
	bool InitFromString(std::string_view InSourceString);
	static FColor MakeRandomColor();
	static FColor MakeRedToGreenColorFromScalar(float Scalar);

	static const FColor White;
	static const FColor Black;
	static const FColor Transparent;
	static const FColor Red;
	static const FColor Green;
	static const FColor Blue;
	static const FColor Yellow;
	static const FColor Cyan;
	static const FColor Magenta;
	static const FColor Orange;
	static const FColor Purple;
	static const FColor Turquoise;
	static const FColor Silver;
	static const FColor Emerald;
};

// Defined here because the body reads the colour's fields and so needs the complete FLinearColor
// type.
template <typename T>
constexpr TVector4<T>::TVector4(const FLinearColor& Color) : X(T(Color.R)), Y(T(Color.G)), Z(T(Color.B)), W(T(Color.A))
{
}

// The packed value holds all four channels, so equal colours hash alike and two different colours
// get different hashes.
inline uint32 GetTypeHash(const FColor& Color)
{
	return Color.DWColor();
}
