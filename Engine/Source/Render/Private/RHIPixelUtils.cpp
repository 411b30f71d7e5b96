/*
 * Converts single colours into texture pixel bytes and whole images back into 8-bit colours.
 * EncodePixel starts from a zeroed pixel of the format's size and fills it per format, while
 * DecodeToColors checks the data size first and then walks the pixels one by one. Both switch on
 * the same four formats, so a new format needs a case in each.
 */
#include "RHIPixelUtils.h"

#include "Math/Float16.h"

#include <cstring>

namespace RHIPixelUtils
{
std::vector<uint8> EncodePixel(EPixelFormat Format, const FLinearColor& Color, bool bSRGB)
{
	// A format without a case below comes back as zero bytes of its own size, not as an error.
	std::vector<uint8> Pixel(GetPixelFormatBytes(Format), 0);
	switch (Format)
	{
	case EPixelFormat::PF_B8G8R8A8:
	{
		const FColor Encoded = Color.ToFColor(bSRGB);
		// FColor's memory order matches this format, so its four bytes go over unchanged; R8G8B8A8
		// has to pick them by name.
		std::memcpy(Pixel.data(), &Encoded, 4);
		break;
	}
	case EPixelFormat::PF_R8G8B8A8:
	{
		const FColor Encoded = Color.ToFColor(bSRGB);
		Pixel = {Encoded.R, Encoded.G, Encoded.B, Encoded.A};
		break;
	}
	case EPixelFormat::PF_FloatRGBA:
	{
		const uint16 Halves[4] = {FFloat16::FloatToHalfBits(Color.R), FFloat16::FloatToHalfBits(Color.G),
			FFloat16::FloatToHalfBits(Color.B), FFloat16::FloatToHalfBits(Color.A)};
		std::memcpy(Pixel.data(), Halves, sizeof(Halves));
		break;
	}
	case EPixelFormat::PF_A32B32G32R32F:
	{
		const float Floats[4] = {Color.R, Color.G, Color.B, Color.A};
		std::memcpy(Pixel.data(), Floats, sizeof(Floats));
		break;
	}
	default: break;
	}
	return Pixel;
}

bool DecodeToColors(EPixelFormat Format, const std::vector<uint8>& Pixels, int32 SizeX, int32 SizeY, std::vector<FColor>& Out)
{
	if (SizeX <= 0 || SizeY <= 0)
	{
		return false;
	}
	const uint64 Count = static_cast<uint64>(SizeX) * static_cast<uint64>(SizeY);
	const uint64 Bytes = GetPixelFormatBytes(Format);
	// The match is exact, with no row padding: 4 x 2 pixels of PF_FloatRGBA at 8 bytes each need
	// 64 bytes.
	if (Bytes == 0 || Pixels.size() != Count * Bytes)
	{
		return false;
	}
	Out.resize(Count);
	for (uint64 Index = 0; Index < Count; ++Index)
	{
		const uint8* Source = Pixels.data() + Index * Bytes;
		switch (Format)
		{
		case EPixelFormat::PF_B8G8R8A8: std::memcpy(&Out[Index], Source, 4); break;
		case EPixelFormat::PF_R8G8B8A8: Out[Index] = FColor(Source[0], Source[1], Source[2], Source[3]); break;
		case EPixelFormat::PF_FloatRGBA:
		{
			uint16 Halves[4];
			std::memcpy(Halves, Source, sizeof(Halves));
			const FLinearColor Linear(FFloat16::HalfBitsToFloat(Halves[0]), FFloat16::HalfBitsToFloat(Halves[1]),
				FFloat16::HalfBitsToFloat(Halves[2]), FFloat16::HalfBitsToFloat(Halves[3]));
			Out[Index] = Linear.ToFColor(true);
			break;
		}
		case EPixelFormat::PF_A32B32G32R32F:
		{
			float Floats[4];
			std::memcpy(Floats, Source, sizeof(Floats));
			Out[Index] = FLinearColor(Floats[0], Floats[1], Floats[2], Floats[3]).ToFColor(true);
			break;
		}
		// Reached on the first pixel of a format without a case; the output already resized is
		// emptied again.
		default: Out.clear(); return false;
		}
	}
	return true;
}
} // namespace RHIPixelUtils
