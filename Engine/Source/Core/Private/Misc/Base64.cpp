#include "Misc/Base64.h"

#include <array>

namespace
{
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8, 256> MakeDecodeTable()
{
	std::array<int8, 256> Table{};
	for (size_t Index = 0; Index < 256; ++Index)
	{
		Table[Index] = -1;
	}
	for (int8 Index = 0; Index < 64; ++Index)
	{
		Table[static_cast<uint8>(Alphabet[Index])] = Index;
	}
	return Table;
}

template <typename ContainerType>
bool DecodeInto(std::string_view Source, ContainerType& OutDest)
{
	static constexpr std::array<int8, 256> DecodeTable = MakeDecodeTable();
	if (Source.size() % 4 != 0)
	{
		return false;
	}
	size_t Padding = 0;
	if (!Source.empty() && Source.back() == '=')
	{
		Padding = (Source.size() >= 2 && Source[Source.size() - 2] == '=') ? 2 : 1;
	}
	ContainerType Result;
	Result.reserve(Source.size() / 4 * 3);
	for (size_t Quad = 0; Quad < Source.size(); Quad += 4)
	{
		const bool bLast = Quad + 4 == Source.size();
		const size_t Valid = bLast ? 4 - Padding : 4;
		uint32 Bits = 0;
		for (size_t Index = 0; Index < 4; ++Index)
		{
			int8 Value = 0;
			if (Index < Valid)
			{
				Value = DecodeTable[static_cast<uint8>(Source[Quad + Index])];
				if (Value < 0)
				{
					return false;
				}
			}
			Bits = (Bits << 6) | static_cast<uint32>(Value);
		}
		Result.push_back(static_cast<typename ContainerType::value_type>((Bits >> 16) & 0xFF));
		if (Valid > 2)
		{
			Result.push_back(static_cast<typename ContainerType::value_type>((Bits >> 8) & 0xFF));
		}
		if (Valid > 3)
		{
			Result.push_back(static_cast<typename ContainerType::value_type>(Bits & 0xFF));
		}
	}
	OutDest = std::move(Result);
	return true;
}
} // namespace

std::string FBase64::Encode(const uint8* Source, size_t Length)
{
	std::string Result;
	Result.reserve(GetEncodedDataSize(Length));
	size_t Index = 0;
	for (; Index + 3 <= Length; Index += 3)
	{
		const uint32 Bits = (uint32(Source[Index]) << 16) | (uint32(Source[Index + 1]) << 8) | uint32(Source[Index + 2]);
		Result += Alphabet[(Bits >> 18) & 63];
		Result += Alphabet[(Bits >> 12) & 63];
		Result += Alphabet[(Bits >> 6) & 63];
		Result += Alphabet[Bits & 63];
	}
	const size_t Remaining = Length - Index;
	if (Remaining > 0)
	{
		const uint32 Bits = (uint32(Source[Index]) << 16) | (Remaining > 1 ? uint32(Source[Index + 1]) << 8 : 0u);
		Result += Alphabet[(Bits >> 18) & 63];
		Result += Alphabet[(Bits >> 12) & 63];
		Result += Remaining > 1 ? Alphabet[(Bits >> 6) & 63] : '=';
		Result += '=';
	}
	return Result;
}

bool FBase64::Decode(std::string_view Source, std::vector<uint8>& OutDest)
{
	return DecodeInto(Source, OutDest);
}

bool FBase64::Decode(std::string_view Source, std::string& OutDest)
{
	return DecodeInto(Source, OutDest);
}
