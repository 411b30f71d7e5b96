/*
 * Pins down colour conversion between 8-bit sRGB and linear floats, along with byte layout, text
 * forms and HSV. A reference decoder in double precision checks the lookup table, and round trips
 * over all 256 byte values then check that encoding undoes decoding. Alpha is treated as linear
 * throughout, so it must skip the sRGB curve in both directions.
 */
#include "Math/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The curve is linear near black and a power above it. Byte 10 (0.0392) takes the division and
// gives about 0.00304; byte 11 (0.0431) is the first to take the power.
double SrgbToLinear(int32 Byte)
{
	const double C = Byte / 255.0;
	return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

TEST(Color, SrgbDecodeTableFollowsTheStandardCurve)
{
	for (int32 Byte = 0; Byte < 256; ++Byte)
	{
		EXPECT_NEAR(FLinearColor::sRGBToLinearTable[Byte], SrgbToLinear(Byte), 1e-7) << Byte;
		const uint8 B8 = static_cast<uint8>(Byte);
		const FLinearColor Linear{FColor(B8, B8, B8, B8)};
		EXPECT_NEAR(Linear.R, SrgbToLinear(Byte), 1e-7);
		EXPECT_NEAR(Linear.A, Byte / 255.0, 1e-7); // alpha is not decoded
	}
	// The ends must be exact, so that full and zero channels don't drift.
	EXPECT_EQ(FLinearColor(FColor(255, 0, 0)).R, 1.0f);
	EXPECT_EQ(FLinearColor(FColor(255, 0, 0)).G, 0.0f);
}

TEST(Color, EncodeRoundTripsEveryByte)
{
	for (int32 Byte = 0; Byte < 256; ++Byte)
	{
		// The channels mostly differ from one another, so a swapped pair would fail as well as a
		// lost bit. The second check leaves the curve out and tests the plain byte-to-float
		// scaling.
		const FColor Original(uint8(Byte), uint8(255 - Byte), uint8(Byte / 2), uint8(Byte));
		EXPECT_EQ(FLinearColor(Original).ToFColor(true), Original) << Byte;
		EXPECT_EQ(Original.ReinterpretAsLinear().ToFColor(false), Original) << Byte;
	}
}

TEST(Color, QuantisationClampsAndFloors)
{
	// Flooring 0.5 to 127 while 0.999 still reaches 255 requires a scale above 255 but below 256,
	// since 0.999 * 255 is just 254.7.
	EXPECT_EQ(FLinearColor(0.5f, 1.0f, 0.0f, 1.0f).ToFColor(false), FColor(127, 255, 0, 255));
	EXPECT_EQ(FLinearColor(2.0f, -1.0f, 0.999f, 0.0f).ToFColor(false), FColor(255, 0, 255, 0));
	// NaN has to be caught before the cast, because converting it to an integer is undefined; it
	// becomes 0.
	EXPECT_EQ(FLinearColor(NAN, 0.5f, 0.5f, 1.0f).ToFColor(false).R, 0);
	// Middle grey in linear light is bright in sRGB.
	EXPECT_EQ(FLinearColor(0.5f, 0.5f, 0.5f, 0.5f).ToFColor(true), FColor(188, 188, 188, 127));
	// QuantizeRound rounds to nearest instead: 0.5 * 255 = 127.5 gives 128, where ToFColor gives
	// 127.
	EXPECT_EQ(FLinearColor(0.5f, 0.5f, 0.5f, 0.5f).QuantizeRound(), FColor(128, 128, 128, 128));
}

TEST(Color, FColorLayoutAndHex)
{
	// Four different bytes, so a mistake in channel order shows up in each form below.
	const FColor C(0x11, 0x22, 0x33, 0x44);
	uint8 Bytes[4];
	std::memcpy(Bytes, &C, 4);
	EXPECT_EQ(Bytes[0], 0x33); // B first
	EXPECT_EQ(Bytes[1], 0x22);
	EXPECT_EQ(Bytes[2], 0x11);
	EXPECT_EQ(Bytes[3], 0x44);
	EXPECT_EQ(C.ToPackedARGB(), 0x44112233u);
	EXPECT_EQ(C.ToPackedRGBA(), 0x11223344u);
	EXPECT_EQ(FColor(0x44112233u), C);
	EXPECT_EQ(C.ToHex(), "11223344");
	// The '#' is optional. Six digits imply alpha 255, and three digits are doubled, so f0a reads
	// as FF00AA. A wrong length or a non-hex digit gives the default colour.
	EXPECT_EQ(FColor::FromHex("#11223344"), C);
	EXPECT_EQ(FColor::FromHex("112233"), FColor(0x11, 0x22, 0x33, 255));
	EXPECT_EQ(FColor::FromHex("f0a"), FColor(0xFF, 0x00, 0xAA, 255));
	EXPECT_EQ(FColor::FromHex("12345"), FColor());
	EXPECT_EQ(FColor::FromHex("zz2233"), FColor());
	EXPECT_EQ(C.ToString(), "(R=17,G=34,B=51,A=68)");
	FColor Parsed;
	ASSERT_TRUE(Parsed.InitFromString(C.ToString()));
	EXPECT_EQ(Parsed, C);
}

TEST(Color, HsvRoundTripAndArithmetic)
{
	// Black and white have no hue and black has no saturation either, so they exercise the
	// divisions that would otherwise be by zero.
	for (const FLinearColor& C : {FLinearColor(1, 0, 0), FLinearColor(0.2f, 0.4f, 0.6f), FLinearColor(0, 0, 0), FLinearColor(1, 1, 1),
			 FLinearColor(0.9f, 0.1f, 0.7f, 0.5f)})
	{
		EXPECT_TRUE(C.LinearRGBToHSV().HSVToLinearRGB().Equals(C, 1e-5f)) << C.ToString();
	}
	// HSV is stored in the same type, with the hue in degrees in R.
	EXPECT_NEAR(FLinearColor(0, 1, 0).LinearRGBToHSV().R, 120.0f, 1e-4f);
	EXPECT_EQ(FLinearColor(1, 2, 3, 4) * 2.0f, FLinearColor(2, 4, 6, 8));
	EXPECT_EQ(FLinearColor(1, 2, 3, 4) + FLinearColor(1, 1, 1, 1), FLinearColor(2, 3, 4, 5));
	EXPECT_EQ(FLinearColor(2, -1, 0.5f, 1).GetClamped(), FLinearColor(1, 0, 0.5f, 1));
	EXPECT_TRUE(FMath::Lerp(FLinearColor::Black, FLinearColor::White, 0.5f).Equals(FLinearColor(0.5f, 0.5f, 0.5f, 1.0f)));
	// The hues are 354 and 6 degrees. A plain average would be 180, cyan with no red, so the blend
	// has to cross 0.
	const FLinearColor Hue = FLinearColor::LerpUsingHSV(FLinearColor(1, 0, 0.1f), FLinearColor(1, 0.1f, 0), 0.5f);
	EXPECT_GT(Hue.R, 0.9f); // through red, not around through green and blue
	FLinearColor Parsed;
	ASSERT_TRUE(Parsed.InitFromString(FLinearColor(0.25f, 0.5f, 1, 0.75f).ToString()));
	EXPECT_TRUE(Parsed.Equals(FLinearColor(0.25f, 0.5f, 1, 0.75f)));
}
} // namespace
