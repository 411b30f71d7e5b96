/*
 * Checks the serialization helpers that network messages are built from: HMAC-SHA256, text from
 * bytes, coordinates from JSON, little-endian integers and fixed-width text fields. Digests are
 * compared with published vectors, with the byte-key function, or with OpenSSL's one-shot HMAC as
 * an independent reference. The other groups concentrate on limits, such as ranges outside the
 * buffer, missing fields and extreme integers. One test runs the integer and HMAC helpers on four
 * threads at once to show that callers do not disturb each other.
 */
#include "Network/Infrastructure/FL_Serialization.h"

#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<uint8> Bytes(std::string_view Text)
{
	return std::vector<uint8>(Text.begin(), Text.end());
}

std::vector<uint8> Repeat(uint8 Value, size_t Count)
{
	return std::vector<uint8>(Count, Value);
}

std::string Hex(const std::vector<uint8>& Data)
{
	static const char* Digits = "0123456789abcdef";
	std::string Text;
	for (uint8 Byte : Data)
	{
		// High half first, so 0x0b becomes "0b", matching the expected strings.
		Text += Digits[Byte >> 4];
		Text += Digits[Byte & 15];
	}
	return Text;
}

std::vector<uint8> HmacOfRawKey(const std::vector<uint8>& Data, const std::vector<uint8>& Key)
{
	// Sized beforehand because the digest is written through a bare pointer, which needs room for
	// 32 bytes.
	std::vector<uint8> Digest(32);
	EXPECT_TRUE(UFL_Serialization::ComputeHmacSha256Into(Data, Key, Digest.data()));
	return Digest;
}

// Calls OpenSSL directly and bypasses the helpers under test, so a fault in them cannot hide in
// the expected value.
std::vector<uint8> ReferenceHmac(const std::vector<uint8>& Data, const std::string& Key)
{
	std::vector<uint8> Digest(32);
	unsigned int Length = 0;
	HMAC(EVP_sha256(), Key.data(), static_cast<int>(Key.size()), Data.data(), Data.size(), Digest.data(), &Length);
	return Digest;
}

std::shared_ptr<FJsonObject> ParseObject(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
	// after a failure the caller still receives Object.
	EXPECT_TRUE(FJsonSerializer::Deserialize(std::string_view(Text), Object)) << Text;
	return Object;
}
} // namespace

// RFC 4231 uses keys of raw bytes (0x0b, 0xaa, ...) that are no text, so the primitive is checked on byte keys.
TEST(SerializationHmac, MatchesRfc4231OnByteKeys)
{
	struct FCase
	{
		std::vector<uint8> Key;
		std::vector<uint8> Data;
		const char* Expected;
	};
	std::vector<uint8> CountingKey;
	for (uint8 Value = 1; Value <= 25; ++Value)
	{
		CountingKey.push_back(Value);
	}
	// The 131-byte keys exceed SHA-256's 64-byte block and so take the path where the key is
	// hashed first. The last row covers an empty key with empty data.
	const std::vector<FCase> Cases = {
		{Repeat(0x0b, 20), Bytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
		{Bytes("Jefe"), Bytes("what do ya want for nothing?"), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
		{Repeat(0xaa, 20), Repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
		{CountingKey, Repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
		{Repeat(0xaa, 131), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
			"60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
		{Repeat(0xaa, 131),
			Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
				  "hashed before being used by the HMAC algorithm."),
			"9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
		{{}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
	};
	// Twice over, so each key comes back after the others and each case also follows itself.
	for (int32 Pass = 0; Pass < 2; ++Pass)
	{
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Hex(HmacOfRawKey(Case.Data, Case.Key)), Case.Expected);
			EXPECT_EQ(Hex(HmacOfRawKey(Case.Data, Case.Key)), Case.Expected);
		}
	}
}

TEST(SerializationHmac, TextKeyUsesFirstUtf16LengthBytesOfItsUtf8)
{
	const std::vector<uint8> Data = Bytes("payload");
	// ASCII: every byte.
	EXPECT_EQ(UFL_Serialization::ComputeHmacSha256(Data, "Jefe"), HmacOfRawKey(Data, Bytes("Jefe")));
	// One two-byte character counts one unit: only its first byte keys the digest.
	EXPECT_EQ(Hex(UFL_Serialization::ComputeHmacSha256(Data, "\xC3\xA9")),
		"534fcf7a80a08465108529a6269d36f7b47266d612b871e1b905d2efb80225e8");
	// A character outside the basic plane counts two units: 'a' plus the first two of its four bytes.
	const std::string Emoji = "a\xF0\x9F\x98\x80";
	// 'a' is one UTF-16 unit and the emoji two, so three of the five UTF-8 bytes form the key,
	// even though that cuts the emoji apart.
	EXPECT_EQ(UFL_Serialization::ComputeHmacSha256(Data, Emoji), HmacOfRawKey(Data, {'a', 0xF0, 0x9F}));
	EXPECT_EQ(UFL_Serialization::ComputeHmacSha256({}, ""), HmacOfRawKey({}, {}));
	EXPECT_EQ(UFL_Serialization::ComputeHmacSha256(Data, "").size(), 32u);
}

TEST(SerializationText, BytesToUtf8StringCases)
{
	std::vector<uint8> SixtyFour(64);
	// Fills the buffer with letters only, since a zero byte would end the text early and blur the
	// range checks.
	for (size_t Index = 0; Index < SixtyFour.size(); ++Index)
	{
		SixtyFour[Index] = static_cast<uint8>('A' + Index % 26);
	}
	struct FCase
	{
		std::vector<uint8> Bytes;
		int32 Pos;
		int32 Len;
		std::string Expected;
	};
	// A range must fit as a whole: 40 + 32 = 72 exceeds 64 and yields an empty string, not the 24
	// bytes that exist. Negative values also yield an empty string, and inside a valid range the
	// text stops at the first zero byte.
	const std::vector<FCase> Cases = {
		{SixtyFour, 32, 32, std::string(SixtyFour.begin() + 32, SixtyFour.end())},
		{SixtyFour, 40, 32, ""},
		{{'a', 'b', 0, 'c', 'd'}, 0, 5, "ab"},
		{Bytes("0123456789abcdef0123456789ABCDEF"), 0, 32, "0123456789abcdef0123456789ABCDEF"},
		{SixtyFour, 0, 0, ""},
		{SixtyFour, 64, 0, ""},
		{SixtyFour, -1, 4, ""},
		{SixtyFour, 4, -1, ""},
		// Pos + Len overflows 32 bits; must not wrap into a valid range.
		{SixtyFour, std::numeric_limits<int32>::max(), 2, ""},
		{SixtyFour, 2, std::numeric_limits<int32>::max(), ""},
		{SixtyFour, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max(), ""},
		{{0xC3, 0xA9, 'x'}, 0, 3, "\xC3\xA9x"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(UFL_Serialization::BytesToUtf8String(Case.Bytes, Case.Pos, Case.Len), Case.Expected)
			<< "Pos " << Case.Pos << " Len " << Case.Len;
	}
	// Malformed UTF-8 is decoded, not passed on: each bad byte becomes one replacement character.
	EXPECT_EQ(UFL_Serialization::BytesToUtf8String({'a', 0xFF, 'b'}, 0, 3),
		"a\xEF\xBF\xBD"
		"b");
}

TEST(SerializationJson, ReadCoordinatesField)
{
	// Recognisable start values, so that an untouched output can be told from a written one.
	int64 X = 11;
	int64 Y = 22;
	int64 Z = 33;
	// Coordinates may come as JSON strings or as numbers.
	EXPECT_TRUE(UFL_Serialization::ReadCoordinatesField(ParseObject(R"({"coordinates":{"x":"-12","y":5,"z":"7"}})"), X, Y, Z));
	EXPECT_EQ(X, -12);
	EXPECT_EQ(Y, 5);
	EXPECT_EQ(Z, 7);

	// Set again because the successful call above overwrote them.
	X = 11;
	Y = 22;
	Z = 33;
	// x and y are readable here, but the missing z fails the call and none of the three outputs
	// may change.
	EXPECT_FALSE(UFL_Serialization::ReadCoordinatesField(ParseObject(R"({"coordinates":{"x":"1","y":"2"}})"), X, Y, Z));
	EXPECT_EQ(X, 11);
	EXPECT_EQ(Y, 22);
	EXPECT_EQ(Z, 33);
	EXPECT_FALSE(UFL_Serialization::ReadCoordinatesField(ParseObject(R"({"coords":{"x":"1","y":"2","z":"3"}})"), X, Y, Z));
	EXPECT_FALSE(UFL_Serialization::ReadCoordinatesField(nullptr, X, Y, Z));

	// Strings are read leniently: no digits gives 0, leading spaces and a plus sign are skipped,
	// and reading stops at the first non-digit. The call still returns true, so success does not
	// mean the text was a clean number. The largest int64 must survive exactly, which a detour
	// through double would not allow.
	EXPECT_TRUE(UFL_Serialization::ReadCoordinatesField(
		ParseObject(R"({"coordinates":{"x":"abc","y":"  +42xyz","z":"9223372036854775807"}})"), X, Y, Z));
	EXPECT_EQ(X, 0);
	EXPECT_EQ(Y, 42);
	EXPECT_EQ(Z, std::numeric_limits<int64>::max());
}

TEST(SerializationIntegers, LittleEndianImages)
{
	// -2 is 0xFFFE in 16 bits, and the low byte comes first. For the smallest int64 only the sign
	// bit is set, so 0x80 lands in the last byte.
	EXPECT_EQ(UFL_Serialization::Int16ToBytes(-2), (std::vector<uint8>{0xFE, 0xFF}));
	EXPECT_EQ(UFL_Serialization::Int64ToBytes(1), (std::vector<uint8>{1, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(UFL_Serialization::Int32ToBytes(0x01020304), (std::vector<uint8>{4, 3, 2, 1}));
	EXPECT_EQ(UFL_Serialization::Int64ToBytes(std::numeric_limits<int64>::min()), (std::vector<uint8>{0, 0, 0, 0, 0, 0, 0, 0x80}));
	EXPECT_EQ(UFL_Serialization::Int32ToBytes(-1), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SerializationIntegers, ConcurrentCallersGetTheirOwnValues)
{
	std::vector<std::thread> Threads;
	// Workers only count failures; the test thread makes the single assertion once they are done.
	std::atomic<int32> Mismatches{0};
	for (int32 ThreadIndex = 0; ThreadIndex < 4; ++ThreadIndex)
	{
		// The index is captured by value because the loop variable moves on while the thread runs;
		// the counter is shared by reference and outlives the threads, which are joined below.
		Threads.emplace_back([ThreadIndex, &Mismatches]() {
			// Thread 1 takes 1, 5, 9 and so on, so no two threads convert the same value and a
			// mixed-up result shows as a mismatch.
			for (int64 Value = ThreadIndex; Value < 20000; Value += 4)
			{
				const std::vector<uint8> Image = UFL_Serialization::Int64ToBytes(Value);
				if (static_cast<int64>(UFL_Serialization::ReadLittleEndian(Image.data(), 8)) != Value)
				{
					Mismatches.fetch_add(1);
				}
				// Runs of one key and changes of key, on every thread at once: each digest must be the one an
				// independent one-shot HMAC gives for that key.
				const std::string Key = (Value / 8) % 3 == 0 ? "shared-key" : "key-of-thread-" + std::to_string(ThreadIndex);
				if (UFL_Serialization::ComputeHmacSha256(Image, Key) != ReferenceHmac(Image, Key))
				{
					Mismatches.fetch_add(1);
				}
			}
		});
	}
	// Every thread must finish before the count is read and before the captured counter goes out
	// of scope.
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Mismatches.load(), 0);
}

TEST(SerializationText, FixedWidthIdField)
{
	std::vector<uint8> Out = {9};
	// Appends behind the existing 9 and pads "abc" with two zeros to fill five bytes.
	UFL_Serialization::AppendFixedWidthUtf8(Out, "abc", 5);
	EXPECT_EQ(Out, (std::vector<uint8>{9, 'a', 'b', 'c', 0, 0}));
	Out.clear();
	// Text that is too long is cut to the width, so the field never grows beyond it.
	UFL_Serialization::AppendFixedWidthUtf8(Out, "0123456789", 4);
	EXPECT_EQ(Out, Bytes("0123"));
	Out.clear();
	const std::string Id = "0123456789abcdef0123456789ABCDEF";
	// An exact fit takes all 32 bytes and gets no terminating zero, so a reader has to know the
	// width.
	UFL_Serialization::AppendFixedWidthUtf8(Out, Id, 32);
	EXPECT_EQ(Out, Bytes(Id));
}
