/*
 * Packs a version byte and a fixed set of linear colours into a byte image, and wraps that image
 * in Base64 to carry it as text. FromPublicState runs the same path backwards and falls back to a
 * default object when a step fails. ToImage and FromImage share one layout, so an offset changed
 * in one must change in the other.
 */
#include "Avatars/ColorSlotsSaveData.h"

#include "Misc/Base64.h"

#include <bit>

namespace
{
void WriteFloat(uint8* Out, float Value)
{
	// Shifting puts the low byte first whatever the host's byte order: 1.0f has the bits
	// 0x3F800000 and is stored as 00 00 80 3F.
	const uint32 Bits = std::bit_cast<uint32>(Value);
	for (int32 Byte = 0; Byte < 4; ++Byte)
	{
		Out[Byte] = static_cast<uint8>(Bits >> (8 * Byte));
	}
}

float ReadFloat(const uint8* In)
{
	uint32 Bits = 0;
	for (int32 Byte = 0; Byte < 4; ++Byte)
	{
		Bits |= static_cast<uint32>(In[Byte]) << (8 * Byte);
	}
	return std::bit_cast<float>(Bits);
}
} // namespace

std::array<FLinearColor, FColorSlotsSaveData::NumColors> FColorSlotsSaveData::MakeWhite()
{
	std::array<FLinearColor, NumColors> White;
	White.fill(FLinearColor(1.0f, 1.0f, 1.0f, 1.0f));
	return White;
}

std::vector<uint8> FColorSlotsSaveData::ToImage() const
{
	std::vector<uint8> Image(ImageSize, 0);
	Image[0] = Version;
	for (size_t Index = 0; Index < NumColors; ++Index)
	{
		// Bytes 1 to 3 stay zero, so the colour at index 2 starts at 4 + 32 = 36.
		uint8* Out = Image.data() + 4 + 16 * Index;
		WriteFloat(Out, Colors[Index].R);
		WriteFloat(Out + 4, Colors[Index].G);
		WriteFloat(Out + 8, Colors[Index].B);
		WriteFloat(Out + 12, Colors[Index].A);
	}
	return Image;
}

std::optional<FColorSlotsSaveData> FColorSlotsSaveData::FromImage(const std::vector<uint8>& Bytes)
{
	// A longer image passes and its extra bytes are ignored.
	if (Bytes.size() < ImageSize)
	{
		return std::nullopt;
	}
	FColorSlotsSaveData Data;
	Data.Version = Bytes[0];
	for (size_t Index = 0; Index < NumColors; ++Index)
	{
		const uint8* In = Bytes.data() + 4 + 16 * Index;
		Data.Colors[Index] = FLinearColor(ReadFloat(In), ReadFloat(In + 4), ReadFloat(In + 8), ReadFloat(In + 12));
	}
	return Data;
}

std::string FColorSlotsSaveData::ToPublicState() const
{
	return FBase64::Encode(ToImage());
}

FColorSlotsSaveData FColorSlotsSaveData::FromPublicState(std::string_view Text)
{
	std::vector<uint8> Bytes;
	if (Text.empty() || !FBase64::Decode(Text, Bytes))
	{
		return FColorSlotsSaveData();
	}
	return FromImage(Bytes).value_or(FColorSlotsSaveData());
}

bool operator==(const FColorSlotsSaveData& A, const FColorSlotsSaveData& B)
{
	// Compared as images, so NaN colours and negative zeros compare by their bytes.
	return A.ToImage() == B.ToImage();
}
