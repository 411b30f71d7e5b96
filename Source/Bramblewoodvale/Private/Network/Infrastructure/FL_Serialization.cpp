#include "Network/Infrastructure/FL_Serialization.h"

#include "Misc/StringUtils.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

IMPLEMENT_CLASS(UFL_Serialization);

namespace
{
// Keying HMAC costs several times hashing a frame, and every frame of a session is signed with the same token:
// each thread keeps one context keyed with the last key it used and keys it again only when the key changes.
class FThreadHmacContext
{
public:
	~FThreadHmacContext()
	{
		OPENSSL_cleanse(Key.data(), Key.size());
		EVP_MAC_CTX_free(Context);
	}

	bool Compute(std::span<const uint8> Data, std::span<const uint8> KeyBytes, uint8* Out)
	{
		if (Context == nullptr && !Create())
		{
			return false;
		}
		const bool bSameKey =
			bKeyed && KeyBytes.size() == Key.size() && (KeyBytes.empty() || std::memcmp(KeyBytes.data(), Key.data(), Key.size()) == 0);
		if (bSameKey)
		{
			// A null key re-initialises with the key already set.
			if (EVP_MAC_init(Context, nullptr, 0, nullptr) != 1)
			{
				return Fail();
			}
		}
		else
		{
			OPENSSL_cleanse(Key.data(), Key.size());
			Key.assign(reinterpret_cast<const char*>(KeyBytes.data()), KeyBytes.size());
			// OpenSSL reads a null key as "keep the previous one"; an empty key must still be a key.
			static const unsigned char EmptyKey = 0;
			const unsigned char* KeyPointer = KeyBytes.empty() ? &EmptyKey : KeyBytes.data();
			char DigestName[] = "SHA256";
			const OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, DigestName, 0),
				OSSL_PARAM_construct_end()};
			if (EVP_MAC_init(Context, KeyPointer, KeyBytes.size(), Params) != 1)
			{
				return Fail();
			}
			bKeyed = true;
		}
		size_t Length = 0;
		if ((!Data.empty() && EVP_MAC_update(Context, Data.data(), Data.size()) != 1) ||
			EVP_MAC_final(Context, Out, &Length, UFL_Serialization::HmacSha256Size) != 1 ||
			Length != static_cast<size_t>(UFL_Serialization::HmacSha256Size))
		{
			return Fail();
		}
		return true;
	}

private:
	bool Create()
	{
		static EVP_MAC* const Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
		Context = Mac != nullptr ? EVP_MAC_CTX_new(Mac) : nullptr;
		return Context != nullptr;
	}

	// A context in an unknown state is keyed afresh next time.
	bool Fail()
	{
		bKeyed = false;
		return false;
	}

	EVP_MAC_CTX* Context = nullptr;
	std::string Key;
	bool bKeyed = false;
};
} // namespace

std::span<const uint8> UFL_Serialization::HmacKeyBytes(const std::string& Key)
{
	// Tokens are ASCII, where units and bytes are one to one; this runs for every signed frame.
	if (std::none_of(Key.begin(), Key.end(), [](char Character) { return (static_cast<uint8>(Character) & 0x80) != 0; }))
	{
		return std::span<const uint8>(reinterpret_cast<const uint8*>(Key.data()), Key.size());
	}
	// The count of UTF-16 units never exceeds the count of UTF-8 bytes, so this is always a prefix.
	const size_t NumUnits = static_cast<size_t>(FStringUtils::Utf16Length(Key));
	return std::span<const uint8>(reinterpret_cast<const uint8*>(Key.data()), std::min(NumUnits, Key.size()));
}

bool UFL_Serialization::ComputeHmacSha256Into(std::span<const uint8> Data, std::span<const uint8> KeyBytes, uint8* Out)
{
	thread_local FThreadHmacContext ThreadContext;
	if (!ThreadContext.Compute(Data, KeyBytes, Out))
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
	return FStringUtils::Utf16ToUtf8(FStringUtils::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(First), Terminator - First)));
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
	if (!(*Coordinates)->TryGetStringField("x", XText) || !(*Coordinates)->TryGetStringField("y", YText) ||
		!(*Coordinates)->TryGetStringField("z", ZText))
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
