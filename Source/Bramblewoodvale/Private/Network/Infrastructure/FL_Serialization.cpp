#include "Network/Infrastructure/FL_Serialization.h"

#include "Misc/StringUtils.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

IMPLEMENT_CLASS(UFL_Serialization);

std::span<const uint8> UFL_Serialization::HmacKeyBytes(const std::string& Key)
{
	// The count of UTF-16 units never exceeds the count of UTF-8 bytes, so this is always a prefix.
	const size_t NumUnits = static_cast<size_t>(FStringUtils::Utf16Length(Key));
	return std::span<const uint8>(reinterpret_cast<const uint8*>(Key.data()), std::min(NumUnits, Key.size()));
}

bool UFL_Serialization::ComputeHmacSha256Into(std::span<const uint8> Data, std::span<const uint8> KeyBytes, uint8* Out)
{
	// OpenSSL treats a null key as "reuse the previous key"; an empty key must still be a key.
	static const uint8 EmptyKey = 0;
	static const uint8 EmptyData = 0;
	const uint8* KeyPointer = KeyBytes.empty() ? &EmptyKey : KeyBytes.data();
	const uint8* DataPointer = Data.empty() ? &EmptyData : Data.data();
	unsigned int DigestLength = 0;
	const unsigned char* Result = HMAC(EVP_sha256(), KeyPointer, static_cast<int>(KeyBytes.size()), DataPointer,
		Data.size(), Out, &DigestLength);
	if (Result == nullptr || DigestLength != HmacSha256Size)
	{
		std::memset(Out, 0, HmacSha256Size);
		return false;
	}
	return true;
}

std::vector<uint8> UFL_Serialization::ComputeHmacSha256(const std::vector<uint8>& Data, const std::string& Key)
{
	std::vector<uint8> Digest(HmacSha256Size);
	ComputeHmacSha256Into(Data, HmacKeyBytes(Key), Digest.data());
	return Digest;
}

std::string UFL_Serialization::BytesToUtf8String(const std::vector<uint8>& Bytes, int32 Pos, int32 Len)
{
	const int64 Start = Pos;
	const int64 End = Start + static_cast<int64>(Len);
	if (Pos < 0 || Len < 0 || End > static_cast<int64>(Bytes.size()))
	{
		return std::string();
	}
	const uint8* First = Bytes.data() + Start;
	const uint8* Last = Bytes.data() + End;
	const uint8* Terminator = std::find(First, Last, uint8(0));
	// Decoding never yields more characters than bytes, so the Len limit holds by itself.
	return FStringUtils::Utf16ToUtf8(
		FStringUtils::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(First), Terminator - First)));
}

bool UFL_Serialization::ReadCoordinatesField(const std::shared_ptr<FJsonObject>& Object, int64& X, int64& Y, int64& Z)
{
	if (!Object)
	{
		return false;
	}
	const std::shared_ptr<FJsonObject>* Coordinates = nullptr;
	if (!Object->TryGetObjectField("coordinates", Coordinates) || Coordinates == nullptr || !*Coordinates)
	{
		return false;
	}
	std::string XText;
	std::string YText;
	std::string ZText;
	if (!(*Coordinates)->TryGetStringField("x", XText) || !(*Coordinates)->TryGetStringField("y", YText)
		|| !(*Coordinates)->TryGetStringField("z", ZText))
	{
		return false;
	}
	X = FStringUtils::Atoi64(XText);
	Y = FStringUtils::Atoi64(YText);
	Z = FStringUtils::Atoi64(ZText);
	return true;
}

void UFL_Serialization::WriteLittleEndian(uint8* Out, uint64 Value, int32 NumBytes)
{
	for (int32 Index = 0; Index < NumBytes; ++Index)
	{
		Out[Index] = static_cast<uint8>(Value >> (8 * Index));
	}
}

uint64 UFL_Serialization::ReadLittleEndian(const uint8* In, int32 NumBytes)
{
	uint64 Value = 0;
	for (int32 Index = 0; Index < NumBytes; ++Index)
	{
		Value |= static_cast<uint64>(In[Index]) << (8 * Index);
	}
	return Value;
}

void UFL_Serialization::AppendLittleEndian(std::vector<uint8>& Out, uint64 Value, int32 NumBytes)
{
	const size_t Offset = Out.size();
	Out.resize(Offset + static_cast<size_t>(NumBytes));
	WriteLittleEndian(Out.data() + Offset, Value, NumBytes);
}

std::vector<uint8> UFL_Serialization::Int64ToBytes(int64 Value)
{
	std::vector<uint8> Bytes(8);
	WriteLittleEndian(Bytes.data(), static_cast<uint64>(Value), 8);
	return Bytes;
}

std::vector<uint8> UFL_Serialization::Int32ToBytes(int32 Value)
{
	std::vector<uint8> Bytes(4);
	WriteLittleEndian(Bytes.data(), static_cast<uint32>(Value), 4);
	return Bytes;
}

std::vector<uint8> UFL_Serialization::Int16ToBytes(int16 Value)
{
	std::vector<uint8> Bytes(2);
	WriteLittleEndian(Bytes.data(), static_cast<uint16>(Value), 2);
	return Bytes;
}

void UFL_Serialization::AppendFixedWidthUtf8(std::vector<uint8>& Out, std::string_view Text, size_t Width)
{
	const size_t Offset = Out.size();
	Out.resize(Offset + Width, 0);
	std::memcpy(Out.data() + Offset, Text.data(), std::min(Width, Text.size()));
}
