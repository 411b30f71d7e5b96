/*
 * Encodes bytes as padded Base64 text and decodes such text into a byte vector or a string. Both
 * Decode overloads share one template, which runs full quads through tables built at compile time
 * and treats a padded last quad separately. Decoding is strict about length and alphabet, and the
 * caller's output is replaced after the whole input has been accepted.
 */
#include "Misc/Base64.h"

#include <array>
#include <type_traits>

namespace
{
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8, 256> MakeDecodeTable()
{
	std::array<int8, 256> Table{};
	for (size_t Index = 0; Index < 256; ++Index)
	{
		// Zero cannot mark a bad character, because it is the value of 'A'.
		Table[Index] = -1;
	}
	for (int8 Index = 0; Index < 64; ++Index)
	{
		Table[static_cast<uint8>(Alphabet[Index])] = Index;
	}
	return Table;
}

// One table per position of a quad, each holding the character's six bits already shifted into place, and a bit
// above the 24 value bits for characters outside the alphabet: a quad is four loads and three ORs.
struct FQuadTables
{
	std::array<uint32, 256> Shifted[4];
};

constexpr uint32 InvalidQuadBit = 0x80000000u;

constexpr FQuadTables MakeQuadTables()
{
	FQuadTables Tables{};
	constexpr std::array<int8, 256> Single = MakeDecodeTable();
	for (size_t Index = 0; Index < 256; ++Index)
	{
		for (int32 Position = 0; Position < 4; ++Position)
		{
			// 'B' has the value 1, so its entry is 1 << 18 in the first position and 1 in the
			// last.
			Tables.Shifted[Position][Index] =
				Single[Index] < 0 ? InvalidQuadBit : static_cast<uint32>(Single[Index]) << (6 * (3 - Position));
		}
	}
	return Tables;
}

template <typename ContainerType>
bool DecodeInto(std::string_view Source, ContainerType& OutDest)
{
	static constexpr std::array<int8, 256> DecodeTable = MakeDecodeTable();
	// Text without its padding fails here. An empty source passes and decodes to an empty result.
	if (Source.size() % 4 != 0)
	{
		return false;
	}
	size_t Padding = 0;
	if (!Source.empty() && Source.back() == '=')
	{
		// At most two '=' are taken as padding. One found anywhere else is outside the alphabet
		// and fails the lookup.
		Padding = (Source.size() >= 2 && Source[Source.size() - 2] == '=') ? 2 : 1;
	}
	const size_t NumQuads = Source.size() / 4;
	// Every quad but a padded last one is four alphabet characters giving three bytes: decoded straight into a
	// buffer of the final size (chunk answers carry megabytes of these).
	const size_t FullQuads = Padding > 0 ? NumQuads - 1 : NumQuads;
	ContainerType Result;
	// "TWE=" is one quad with one padding character, so it needs 1 * 3 - 1 = 2 bytes.
	Result.resize(NumQuads * 3 - Padding);
	const uint8* In = reinterpret_cast<const uint8*>(Source.data());
	auto* Out = Result.data();
	using ByteType = std::remove_pointer_t<decltype(Out)>;
	static constexpr FQuadTables Quads = MakeQuadTables();
	for (size_t Quad = 0; Quad < FullQuads; ++Quad, In += 4, Out += 3)
	{
		const uint32 Bits = Quads.Shifted[0][In[0]] | Quads.Shifted[1][In[1]] | Quads.Shifted[2][In[2]] | Quads.Shifted[3][In[3]];
		// The OR carries the marker over from any of the four characters, so one test covers the
		// quad.
		if ((Bits & InvalidQuadBit) != 0)
		{
			return false;
		}
		Out[0] = static_cast<ByteType>((Bits >> 16) & 0xFF);
		Out[1] = static_cast<ByteType>((Bits >> 8) & 0xFF);
		Out[2] = static_cast<ByteType>(Bits & 0xFF);
	}
	if (Padding > 0)
	{
		const size_t Valid = 4 - Padding;
		uint32 Bits = 0;
		for (size_t Index = 0; Index < 4; ++Index)
		{
			int8 Value = 0;
			if (Index < Valid)
			{
				Value = DecodeTable[In[Index]];
				if (Value < 0)
				{
					return false;
				}
			}
			// Padding adds six zero bits per position, which lines the bytes up as in a full quad.
			// "TQ==" has the values 19 and 16, and its top byte is 77, the letter 'M'.
			Bits = (Bits << 6) | static_cast<uint32>(Value);
		}
		Out[0] = static_cast<ByteType>((Bits >> 16) & 0xFF);
		if (Valid > 2)
		{
			Out[1] = static_cast<ByteType>((Bits >> 8) & 0xFF);
		}
	}
	// Earlier failures return before this point and leave OutDest untouched.
	OutDest = std::move(Result);
	return true;
}
} // namespace

std::string FBase64::Encode(const uint8* Source, size_t Length)
{
	std::string Result;
	Result.reserve(GetEncodedDataSize(Length));
	size_t Index = 0;
	// Adding to Index rather than subtracting from Length avoids an unsigned wrap for inputs under
	// three bytes.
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
		// A missing second byte counts as zero bits and is not read. One leftover byte ends in
		// "==", two end in a single '='.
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
