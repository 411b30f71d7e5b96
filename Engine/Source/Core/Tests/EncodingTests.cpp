/*
 * Checks Base64 encoding and strict decoding, then CRC-32, against published vectors and by round
 * trip. A decode that succeeds replaces the output, and one that fails must leave it as it was.
 * CRC results can be passed back in as the starting value, which lets data be summed in pieces.
 */
#include "Misc/Base64.h"
#include "Misc/Crc.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
TEST(Base64, Rfc4648Vectors)
{
	const std::pair<const char*, const char*> Vectors[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
		{"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
	for (const auto& [Plain, Encoded] : Vectors)
	{
		EXPECT_EQ(FBase64::Encode(std::string_view(Plain)), Encoded);
		// Old content shows whether Decode replaces the string or appends to it.
		std::string Decoded = "stale";
		ASSERT_TRUE(FBase64::Decode(Encoded, Decoded)) << Encoded;
		EXPECT_EQ(Decoded, Plain);
	}
	// Both non-letter characters of the standard alphabet.
	const std::vector<uint8> Bytes = {0xFB, 0xFF, 0xBF};
	// The 24 bits split into the six-bit values 62, 63, 62, 63, which are + and /.
	EXPECT_EQ(FBase64::Encode(Bytes), "+/+/");
}

TEST(Base64, StrictDecodeRejectsMalformedInput)
{
	for (const char* Bad :
		{"Zg=", "Zg", "Z", "Zm9v!A==", "Zm9v YmFy", "Zg==Zg==", "=Zg=", "Z===", "====", "Zm9-", "Zm9_", "Zg\n==", "Zm=v"})
	{
		std::vector<uint8> Out = {42};
		EXPECT_FALSE(FBase64::Decode(Bad, Out)) << Bad;
		EXPECT_EQ(Out, std::vector<uint8>{42}) << "output changed on failure for " << Bad;
	}
}

TEST(Base64, RoundTripsRandomBytes)
{
	std::mt19937 Rng(3);
	// Consecutive lengths go through all three remainders modulo 3, and so through zero, one and
	// two padding characters.
	for (size_t Length = 0; Length < 200; ++Length)
	{
		std::vector<uint8> Data(Length);
		for (uint8& Byte : Data)
		{
			Byte = static_cast<uint8>(Rng());
		}
		const std::string Encoded = FBase64::Encode(Data);
		EXPECT_EQ(Encoded.size(), FBase64::GetEncodedDataSize(Length));
		std::vector<uint8> Decoded;
		ASSERT_TRUE(FBase64::Decode(Encoded, Decoded));
		EXPECT_EQ(Decoded, Data);
	}
}

TEST(Crc, CheckValueAndIncrementalUse)
{
	EXPECT_EQ(FCrc::StrCrc32("123456789"), 0xCBF43926u);
	EXPECT_EQ(FCrc::MemCrc32("", 0), 0u);
	EXPECT_EQ(FCrc::StrCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
	// Continuing from a previous result equals one pass over the whole.
	EXPECT_EQ(FCrc::StrCrc32("56789", FCrc::StrCrc32("1234")), 0xCBF43926u);
}
} // namespace
