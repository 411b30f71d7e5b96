/*
 * Converts colours between linear floats, 8-bit channels, HSV, hex and labelled text. Bytes become
 * linear through a 256-entry sRGB table and go back through EncodeSRGB and QuantizeFloor, while
 * alpha stays linear both ways. HSV values travel in an FLinearColor, with hue in degrees in R,
 * saturation in G and value in B, so they must pass through HSVToLinearRGB before use as a colour.
 * InitFromString leaves the target unchanged on failure, whereas FromHex returns a default colour.
 */
#include "Math/Color.h"

#include "MathParse.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cctype>

// sRGB byte c -> linear: c/255 <= 0.04045 ? c/255/12.92 : ((c/255 + 0.055) / 1.055)^2.4, rounded to float.
// clang-format off
const float FLinearColor::sRGBToLinearTable[256] = {
	0.0f, 0.0003035269910469651f, 0.0006070539820939302f, 0.0009105809731408954f, 0.0012141079641878605f, 0.0015176349552348256f, 0.0018211619462817907f, 0.002124688820913434f,
	0.002428215928375721f, 0.0027317428030073643f, 0.0030352699104696512f, 0.0033465358428657055f, 0.0036765073891729116f, 0.004024717025458813f, 0.0043914420530200005f, 0.004776953253895044f,
	0.005181516520678997f, 0.005605391692370176f, 0.006048833020031452f, 0.006512090563774109f, 0.006995410192757845f, 0.007499032188206911f, 0.00802319310605526f, 0.008568125776946545f,
	0.009134058840572834f, 0.009721217676997185f, 0.01032982300966978f, 0.010960093699395657f, 0.011612244881689548f, 0.012286487966775894f, 0.012983032502233982f, 0.013702083379030228f,
	0.014443843625485897f, 0.015208514407277107f, 0.01599629409611225f, 0.016807375475764275f, 0.017641954123973846f, 0.01850022003054619f, 0.019382361322641373f, 0.020288562402129173f,
	0.021219009533524513f, 0.022173885256052017f, 0.023153366521000862f, 0.024157632142305374f, 0.02518685907125473f, 0.026241222396492958f, 0.027320891618728638f, 0.028426039963960648f,
	0.02955683507025242f, 0.03071344457566738f, 0.03189603239297867f, 0.03310476616024971f, 0.03433980792760849f, 0.03560131415724754f, 0.03688944876194f, 0.0382043719291687f,
	0.039546236395835876f, 0.040915198624134064f, 0.0423114113509655f, 0.04373503103852272f, 0.045186202973127365f, 0.04666508734226227f, 0.04817182570695877f, 0.04970656707882881f,
	0.05126945674419403f, 0.052860647439956665f, 0.05448027700185776f, 0.05612849071621895f, 0.05780543014407158f, 0.05951123684644699f, 0.061246052384376526f, 0.06301001459360123f,
	0.06480326503515244f, 0.0666259378194809f, 0.06847816705703735f, 0.07036009430885315f, 0.07227185368537903f, 0.07421357184648514f, 0.07618538290262222f, 0.07818742096424103f,
	0.0802198201417923f, 0.08228270709514618f, 0.08437620848417282f, 0.08650045841932297f, 0.08865558356046677f, 0.09084171056747437f, 0.09305896610021591f, 0.09530746936798096f,
	0.09758734703063965f, 0.09989872574806213f, 0.10224173218011856f, 0.10461648553609848f, 0.10702310502529144f, 0.109461709856987f, 0.1119324266910553f, 0.11443537473678589f,
	0.11697066575288773f, 0.11953842639923096f, 0.12213877588510513f, 0.12477181851863861f, 0.12743768095970154f, 0.13013647496700287f, 0.13286831974983215f, 0.13563333451747894f,
	0.1384316086769104f, 0.14126329123973846f, 0.1441284716129303f, 0.14702726900577545f, 0.14995978772640228f, 0.15292614698410034f, 0.15592646598815918f, 0.15896083414554596f,
	0.16202937066555023f, 0.16513219475746155f, 0.16826939582824707f, 0.17144110798835754f, 0.17464740574359894f, 0.177888423204422f, 0.18116424977779388f, 0.18447498977184296f,
	0.18782077729701996f, 0.19120168685913086f, 0.1946178376674652f, 0.19806931912899017f, 0.2015562504529953f, 0.20507873594760895f, 0.20863686501979828f, 0.21223075687885284f,
	0.2158605009317398f, 0.21952620148658752f, 0.22322796285152435f, 0.22696587443351746f, 0.23074005544185638f, 0.2345505803823471f, 0.23839756846427917f, 0.24228112399578094f,
	0.2462013214826584f, 0.25015828013420105f, 0.2541520893573761f, 0.2581828534603119f, 0.2622506618499756f, 0.26635560393333435f, 0.27049779891967773f, 0.2746773064136505f,
	0.2788942754268646f, 0.28314873576164246f, 0.28744083642959595f, 0.2917706370353699f, 0.2961382567882538f, 0.30054378509521484f, 0.3049873113632202f, 0.30946892499923706f,
	0.31398871541023254f, 0.31854677200317383f, 0.32314321398735046f, 0.3277781009674072f, 0.3324515223503113f, 0.33716362714767456f, 0.34191441535949707f, 0.34670406579971313f,
	0.35153260827064514f, 0.35640013217926025f, 0.3613067865371704f, 0.366252601146698f, 0.37123769521713257f, 0.3762621283531189f, 0.38132601976394653f, 0.38642942905426025f,
	0.3915724754333496f, 0.3967552185058594f, 0.4019777774810791f, 0.40724021196365356f, 0.4125426113605499f, 0.41788506507873535f, 0.423267662525177f, 0.42869049310684204f,
	0.43415364623069763f, 0.43965718150138855f, 0.44520118832588196f, 0.4507857859134674f, 0.4564110338687897f, 0.46207699179649353f, 0.4677838087081909f, 0.47353148460388184f,
	0.4793201684951782f, 0.48514994978904724f, 0.4910208582878113f, 0.4969329833984375f, 0.5028864741325378f, 0.5088813304901123f, 0.5149176716804504f, 0.520995557308197f,
	0.5271151065826416f, 0.533276379108429f, 0.5394794940948486f, 0.5457244515419006f, 0.5520114302635193f, 0.5583403706550598f, 0.5647115111351013f, 0.5711248517036438f,
	0.577580451965332f, 0.5840784311294556f, 0.5906188488006592f, 0.5972017645835876f, 0.6038273572921753f, 0.6104955673217773f, 0.6172065734863281f, 0.6239603757858276f,
	0.6307571530342102f, 0.637596845626831f, 0.6444796919822693f, 0.6514056324958801f, 0.6583748459815979f, 0.6653872728347778f, 0.672443151473999f, 0.6795424818992615f,
	0.68668532371521f, 0.6938717365264893f, 0.7011018991470337f, 0.7083757519721985f, 0.715693473815918f, 0.7230551242828369f, 0.7304607629776001f, 0.7379103899002075f,
	0.7454041838645935f, 0.7529422044754028f, 0.7605245113372803f, 0.7681511640548706f, 0.7758222222328186f, 0.7835378050804138f, 0.7912979125976562f, 0.7991027235984802f,
	0.8069522380828857f, 0.8148465752601624f, 0.8227857351303101f, 0.8307698965072632f, 0.838798999786377f, 0.8468732237815857f, 0.8549926280975342f, 0.8631572127342224f,
	0.8713670969009399f, 0.8796223998069763f, 0.8879231214523315f, 0.8962693810462952f, 0.9046611785888672f, 0.9130986332893372f, 0.9215818643569946f, 0.9301108717918396f,
	0.9386857151985168f, 0.9473065137863159f, 0.9559733271598816f, 0.9646862745285034f, 0.9734452962875366f, 0.9822505712509155f, 0.9911020994186401f, 1.0f,
};
// clang-format on

const FLinearColor FLinearColor::White(1.f, 1.f, 1.f);
const FLinearColor FLinearColor::Gray(0.5f, 0.5f, 0.5f);
const FLinearColor FLinearColor::Black(0, 0, 0);
const FLinearColor FLinearColor::Transparent(0, 0, 0, 0);
const FLinearColor FLinearColor::Red(1.f, 0, 0);
const FLinearColor FLinearColor::Green(0, 1.f, 0);
const FLinearColor FLinearColor::Blue(0, 0, 1.f);
const FLinearColor FLinearColor::Yellow(1.f, 1.f, 0);

const FColor FColor::White(255, 255, 255);
const FColor FColor::Black(0, 0, 0);
const FColor FColor::Transparent(0, 0, 0, 0);
const FColor FColor::Red(255, 0, 0);
const FColor FColor::Green(0, 255, 0);
const FColor FColor::Blue(0, 0, 255);
const FColor FColor::Yellow(255, 255, 0);
const FColor FColor::Cyan(0, 255, 255);
const FColor FColor::Magenta(255, 0, 255);
const FColor FColor::Orange(243, 156, 18);
const FColor FColor::Purple(169, 7, 228);
const FColor FColor::Turquoise(26, 188, 156);
const FColor FColor::Silver(189, 195, 199);
const FColor FColor::Emerald(46, 204, 113);

namespace
{
// Into [0, 1], with NaN as 0 so a broken colour quantises to black instead of white.
float Saturate(float Value)
{
	// The order of the tests matters: NaN fails the first comparison and so takes the final 0
	// branch.
	return Value > 0.0f ? (Value < 1.0f ? Value : 1.0f) : 0.0f;
}

uint8 QuantizeFloor(float Value)
{
	// Scaling by 255.999 gives the 256 bytes nearly equal shares of [0, 1]: 0.5 becomes 127.9995
	// and then 127, while 1.0 lands on 255 without reaching 256.
	return static_cast<uint8>(FMath::Clamp(FMath::FloorToInt32(Saturate(Value) * 255.999f), 0, 255));
}

float EncodeSRGB(float Linear)
{
	Linear = Saturate(Linear);
	// The sRGB curve is a straight line near black and a power curve above it. A linear 0.5
	// encodes to about 0.735, which QuantizeFloor turns into 188.
	return Linear <= 0.0031308f ? Linear * 12.92f : std::pow(Linear, 1.0f / 2.4f) * 1.055f - 0.055f;
}

int32 HexDigit(char C)
{
	if (C >= '0' && C <= '9')
	{
		return C - '0';
	}
	if (C >= 'a' && C <= 'f')
	{
		return C - 'a' + 10;
	}
	if (C >= 'A' && C <= 'F')
	{
		return C - 'A' + 10;
	}
	// A negative result marks a character that is not a hex digit, which FromHex checks for.
	return -1;
}
} // namespace

// Alpha skips the table because it is not sRGB-encoded: a byte of 128 gives about 0.502 in A but
// about 0.216 in R, G or B.
FLinearColor::FLinearColor(const FColor& Color)
	: R(sRGBToLinearTable[Color.R]), G(sRGBToLinearTable[Color.G]), B(sRGBToLinearTable[Color.B]), A(float(Color.A) / 255.0f)
{
}

FLinearColor FLinearColor::FromSRGBColor(const FColor& Color)
{
	return FLinearColor(Color);
}

FLinearColor FLinearColor::FromPow22Color(const FColor& Color)
{
	// A plain 2.2 power differs slightly from the sRGB table: byte 128 gives about 0.220 here and
	// about 0.216 there.
	return {std::pow(Color.R / 255.0f, 2.2f), std::pow(Color.G / 255.0f, 2.2f), std::pow(Color.B / 255.0f, 2.2f), Color.A / 255.0f};
}

FColor FLinearColor::ToFColor(bool bSRGB) const
{
	if (bSRGB)
	{
		// Alpha is quantised without the sRGB curve, matching how the FColor constructor reads it
		// back.
		return FColor(QuantizeFloor(EncodeSRGB(R)), QuantizeFloor(EncodeSRGB(G)), QuantizeFloor(EncodeSRGB(B)), QuantizeFloor(A));
	}
	return FColor(QuantizeFloor(R), QuantizeFloor(G), QuantizeFloor(B), QuantizeFloor(A));
}

FColor FLinearColor::ToFColorSRGB() const
{
	return ToFColor(true);
}

FColor FLinearColor::QuantizeRound() const
{
	// Rounds to the nearest byte instead of flooring, so results can differ from Quantize: 0.998
	// gives 254 here and 255 there.
	const auto Round = [](float V) { return static_cast<uint8>(FMath::RoundToInt32(Saturate(V) * 255.0f)); };
	return FColor(Round(R), Round(G), Round(B), Round(A));
}

FColor FLinearColor::Quantize() const
{
	return ToFColor(false);
}

FLinearColor FLinearColor::LinearRGBToHSV() const
{
	const float RGBMin = FMath::Min(FMath::Min(R, G), B);
	const float RGBMax = FMath::Max(FMath::Max(R, G), B);
	const float RGBRange = RGBMax - RGBMin;
	float Hue = 0.0f;
	// Greys have no range, so they keep hue 0 and avoid a division by zero.
	if (RGBRange > 0.0f)
	{
		// The largest channel sets the base hue, red 0, green 120 or blue 240, and the other two
		// shift it by up to 60 degrees either way. For (1, 0, 0.5) the shift is -30, which the
		// step below turns into 330.
		if (RGBMax == R)
		{
			Hue = 60.0f * ((G - B) / RGBRange);
		}
		else if (RGBMax == G)
		{
			Hue = 60.0f * ((B - R) / RGBRange) + 120.0f;
		}
		else
		{
			Hue = 60.0f * ((R - G) / RGBRange) + 240.0f;
		}
		if (Hue < 0.0f)
		{
			Hue += 360.0f;
		}
	}
	// Black has no maximum to divide by, so its saturation is set to 0.
	const float Saturation = RGBMax > 0.0f ? RGBRange / RGBMax : 0.0f;
	return FLinearColor(Hue, Saturation, RGBMax, A);
}

FLinearColor FLinearColor::HSVToLinearRGB() const
{
	// Hue may come in outside one turn and is wrapped first, so that the sector index below is not
	// taken from a negative number.
	const float Hue = FMath::Wrap(R, 0.0f, 360.0f);
	const float Saturation = G;
	const float Value = B;
	const float HDiv60 = Hue / 60.0f;
	const float HDiv60Floor = std::floor(HDiv60);
	const float HDiv60Fraction = HDiv60 - HDiv60Floor;
	// The four levels a channel can take: the maximum, the minimum, one falling across the
	// 60-degree sector and one rising across it.
	const float RGBValues[4] = {Value, Value * (1.0f - Saturation), Value * (1.0f - (HDiv60Fraction * Saturation)),
		Value * (1.0f - ((1.0f - HDiv60Fraction) * Saturation))};
	// Each row names the levels used for R, G and B in one sector. Hue 90 with full saturation and
	// value is sector 1 at fraction 0.5, so row {2, 0, 1} gives (0.5, 1, 0).
	static constexpr uint32 RGBSwizzle[6][3] = {{0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2}};
	// The modulo sends a hue of exactly 360, which would be sector 6, back to sector 0.
	const uint32 SwizzleIndex = static_cast<uint32>(HDiv60Floor) % 6;
	return FLinearColor(RGBValues[RGBSwizzle[SwizzleIndex][0]], RGBValues[RGBSwizzle[SwizzleIndex][1]],
		RGBValues[RGBSwizzle[SwizzleIndex][2]], A);
}

FLinearColor FLinearColor::MakeFromHSV8(uint8 H, uint8 S, uint8 V)
{
	// Hue is divided by 256 because it is circular: 128 is 180 degrees, and 255 stops just short
	// of a full turn. Saturation and value are divided by 255 so that 255 means exactly 1.
	return FLinearColor(H * 360.0f / 256.0f, S / 255.0f, V / 255.0f, 1.0f).HSVToLinearRGB();
}

FLinearColor FLinearColor::MakeRandomColor()
{
	// Goes through an 8-bit colour, so the channels are values from the sRGB table.
	return FLinearColor(FColor::MakeRandomColor());
}

FLinearColor FLinearColor::Desaturate(float Desaturation) const
{
	const float Lum = GetLuminance();
	// Moves towards a grey of the colour's own luminance: 0 leaves the colour as it is and 1 gives
	// the grey.
	FLinearColor Result = *this + (FLinearColor(Lum, Lum, Lum, A) - *this) * Desaturation;
	// Set explicitly, so alpha is exactly the original whatever the arithmetic above did to it.
	Result.A = A;
	return Result;
}

FLinearColor FLinearColor::LerpUsingHSV(const FLinearColor& From, const FLinearColor& To, float Progress)
{
	const FLinearColor FromHSV = From.LinearRGBToHSV();
	const FLinearColor ToHSV = To.LinearRGBToHSV();
	float FromHue = FromHSV.R;
	float ToHue = ToHSV.R;
	// Go round the shorter way.
	if (std::abs(FromHue - ToHue) > 180.0f)
	{
		// Lifts the smaller hue by a full turn. From 350 to 10 becomes 350 to 370, so half way is
		// 360, which wraps to 0 instead of passing through 180.
		if (ToHue > FromHue)
		{
			FromHue += 360.0f;
		}
		else
		{
			ToHue += 360.0f;
		}
	}
	float NewHue = FMath::Lerp(FromHue, ToHue, Progress);
	// fmod keeps the sign of its input, so a negative hue, possible when Progress is below 0,
	// still needs the turn added below.
	NewHue = std::fmod(NewHue, 360.0f);
	if (NewHue < 0.0f)
	{
		NewHue += 360.0f;
	}
	const float NewSaturation = FMath::Lerp(FromHSV.G, ToHSV.G, Progress);
	const float NewValue = FMath::Lerp(FromHSV.B, ToHSV.B, Progress);
	const float NewAlpha = FMath::Lerp(From.A, To.A, Progress);
	return FLinearColor(NewHue, NewSaturation, NewValue, NewAlpha).HSVToLinearRGB();
}

std::string FLinearColor::ToString() const
{
	// Writes the same R, G, B and A labels that InitFromString looks up.
	return fmt::sprintf("(R=%f,G=%f,B=%f,A=%f)", R, G, B, A);
}

bool FLinearColor::InitFromString(std::string_view InSourceString)
{
	double InR = 0, InG = 0, InB = 0, InA = 1;
	// Parsing goes into locals, and the object is assigned only once all three colour channels are
	// found.
	if (!BwMathPrivate::ParseLabeledNumber(InSourceString, "R", InR) || !BwMathPrivate::ParseLabeledNumber(InSourceString, "G", InG) ||
		!BwMathPrivate::ParseLabeledNumber(InSourceString, "B", InB))
	{
		return false;
	}
	// The result is ignored because alpha is optional; the starting value of 1 stands for opaque.
	BwMathPrivate::ParseLabeledNumber(InSourceString, "A", InA);
	*this = FLinearColor(float(InR), float(InG), float(InB), float(InA));
	return true;
}

std::string FColor::ToHex() const
{
	// Two upper-case digits per channel with alpha last, so Orange becomes F39C12FF. FromHex reads
	// the same order.
	return fmt::format("{:02X}{:02X}{:02X}{:02X}", R, G, B, A);
}

// Accepts 3, 4, 6 or 8 digits after an optional leading #. The forms with 3 and 6 digits carry no
// alpha and get 255.
FColor FColor::FromHex(std::string_view HexString)
{
	if (!HexString.empty() && HexString.front() == '#')
	{
		HexString.remove_prefix(1);
	}
	int32 Digits[8];
	// Only as many digits are filled in as the string has, up to 8, so each case below must read
	// no further than its own length.
	for (size_t Index = 0; Index < HexString.size() && Index < 8; ++Index)
	{
		Digits[Index] = HexDigit(HexString[Index]);
		if (Digits[Index] < 0)
		{
			return FColor();
		}
	}
	switch (HexString.size())
	{
	// Multiplying by 17 repeats the digit, so A, which is 10, becomes 170 or AA.
	case 3: return FColor(uint8(Digits[0] * 17), uint8(Digits[1] * 17), uint8(Digits[2] * 17), 255);
	case 4: return FColor(uint8(Digits[0] * 17), uint8(Digits[1] * 17), uint8(Digits[2] * 17), uint8(Digits[3] * 17));
	case 6: return FColor(uint8(Digits[0] * 16 + Digits[1]), uint8(Digits[2] * 16 + Digits[3]), uint8(Digits[4] * 16 + Digits[5]), 255);
	case 8:
		return FColor(uint8(Digits[0] * 16 + Digits[1]), uint8(Digits[2] * 16 + Digits[3]), uint8(Digits[4] * 16 + Digits[5]),
			uint8(Digits[6] * 16 + Digits[7]));
	default: return FColor();
	}
}

std::string FColor::ToString() const
{
	return fmt::format("(R={},G={},B={},A={})", R, G, B, A);
}

bool FColor::InitFromString(std::string_view InSourceString)
{
	// Alpha defaults to 255 here, as channels are read on the byte scale and not as 0 to 1.
	double InR = 0, InG = 0, InB = 0, InA = 255;
	if (!BwMathPrivate::ParseLabeledNumber(InSourceString, "R", InR) || !BwMathPrivate::ParseLabeledNumber(InSourceString, "G", InG) ||
		!BwMathPrivate::ParseLabeledNumber(InSourceString, "B", InB))
	{
		return false;
	}
	BwMathPrivate::ParseLabeledNumber(InSourceString, "A", InA);
	// Clamps before narrowing, so 300 becomes 255 and -5 becomes 0 instead of wrapping round in
	// the cast.
	const auto Channel = [](double V) { return static_cast<uint8>(FMath::Clamp(FMath::RoundToInt32(V), 0, 255)); };
	*this = FColor(Channel(InR), Channel(InG), Channel(InB), Channel(InA));
	return true;
}

FColor FColor::MakeRandomColor()
{
	const uint8 Hue = static_cast<uint8>(FMath::FRand() * 255.0f);
	// Only the hue is random; full saturation and value keep the colour vivid, and the linear
	// result is encoded to sRGB bytes.
	return FLinearColor::MakeFromHSV8(Hue, 255, 255).ToFColor(true);
}

FColor FColor::MakeRedToGreenColorFromScalar(float Scalar)
{
	// Red stays full up to 0.5 and then fades, while green climbs to full at 0.5 and stays there.
	// So 0.25 gives (255, 127, 0), 0.5 gives yellow and 0.75 gives (127, 255, 0); inputs outside
	// [0, 1] end at pure red or green.
	const float RedScalar = FMath::Clamp((1.0f - Scalar) / 0.5f, 0.0f, 1.0f);
	const float GreenScalar = FMath::Clamp(Scalar / 0.5f, 0.0f, 1.0f);
	return FColor(uint8(FMath::TruncToInt32(255.0f * RedScalar)), uint8(FMath::TruncToInt32(255.0f * GreenScalar)), 0);
}
