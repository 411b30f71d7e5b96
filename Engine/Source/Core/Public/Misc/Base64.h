// Base64 with the standard alphabet (RFC 4648 section 4) and '=' padding. Decoding is strict: the length must be a
// multiple of 4, only alphabet characters, padding only at the end; anything else returns false. Any thread.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <vector>

struct FBase64
{
	static std::string Encode(const uint8* Source, size_t Length);
	static std::string Encode(const std::vector<uint8>& Source) { return Encode(Source.data(), Source.size()); }
	static std::string Encode(std::string_view Source) { return Encode(reinterpret_cast<const uint8*>(Source.data()), Source.size()); }
	// OutDest is replaced on success and left untouched on failure.
	static bool Decode(std::string_view Source, std::vector<uint8>& OutDest);
	static bool Decode(std::string_view Source, std::string& OutDest);
	// Bytes a valid encoding of Length characters decodes to (ignores padding).
	static size_t GetMaxDecodedDataSize(size_t EncodedLength) { return (EncodedLength / 4) * 3; }
	static size_t GetEncodedDataSize(size_t Length) { return ((Length + 2) / 3) * 4; }
};
