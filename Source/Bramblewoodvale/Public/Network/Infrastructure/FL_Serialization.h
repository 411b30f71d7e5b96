// Stateless helpers every payload writer and reader leans on: the HMAC-SHA256 signature of outgoing datagrams,
// fixed-width UTF-8 text fields, the JSON "coordinates" reader and little-endian integer images. Called from the
// service tasks and the game thread at once; none keeps state.
#pragma once

#include "CoreTypes.h"
#include "Dom/JsonObject.h"
#include "Kismet/BlueprintFunctionLibrary.h"

#include <memory>

#include <span>
#include <string>
#include <string_view>
#include <vector>

class UFL_Serialization : public UBlueprintFunctionLibrary
{
	GENERATED_CLASS(UFL_Serialization, UBlueprintFunctionLibrary)

public:
	static constexpr int32 HmacSha256Size = 32;

	// HMAC-SHA256 of Data keyed with the first N bytes of Key's UTF-8 form, N being Key's length in UTF-16 units
	// (for an ASCII key: exactly its bytes).
	static std::vector<uint8> ComputeHmacSha256(const std::vector<uint8>& Data, const std::string& Key);

	// The key bytes ComputeHmacSha256 uses for Key: a prefix of Key itself.
	static std::span<const uint8> HmacKeyBytes(const std::string& Key);

	// HMAC-SHA256 of Data under raw KeyBytes, written to the 32 bytes at Out. False only when the digest could not
	// be computed (Out is then zeroed).
	static bool ComputeHmacSha256Into(std::span<const uint8> Data, std::span<const uint8> KeyBytes, uint8* Out);

	// The Len bytes at Pos, cut at the first zero byte, decoded as UTF-8. Empty when the range does not lie inside
	// Bytes (negative, overflowing or past the end).
	static std::string BytesToUtf8String(const std::vector<uint8>& Bytes, int32 Pos, int32 Len);

	// Reads Object."coordinates"."x"/"y"/"z" (strings or numbers) as decimal int64s. False and the outputs unchanged
	// when "coordinates" or one of its fields is missing.
	static bool ReadCoordinatesField(const std::shared_ptr<FJsonObject>& Object, int64& X, int64& Y, int64& Z);

	static std::vector<uint8> Int64ToBytes(int64 Value);
	static std::vector<uint8> Int32ToBytes(int32 Value);
	static std::vector<uint8> Int16ToBytes(int16 Value);

	// Appends exactly Width bytes: Text's UTF-8 bytes, cut at Width or padded with zero bytes. Ids of 32 hexadecimal
	// digits come out as their own 32 bytes.
	static void AppendFixedWidthUtf8(std::vector<uint8>& Out, std::string_view Text, size_t Width);

	// Little-endian images of the low NumBytes (1..8) bytes of Value.
	static void WriteLittleEndian(uint8* Out, uint64 Value, int32 NumBytes);
	static uint64 ReadLittleEndian(const uint8* In, int32 NumBytes);
	static void AppendLittleEndian(std::vector<uint8>& Out, uint64 Value, int32 NumBytes);
};
