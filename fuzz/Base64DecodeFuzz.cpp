// Strict Base64 decoding of arbitrary text: a refusal leaves the output untouched, an accepted text has the
// length its encoding implies and encodes back to something that decodes to the same bytes; and arbitrary bytes
// encode to text that decodes to them.
#include "FuzzSupport.h"
#include "Misc/Base64.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::string_view Text(reinterpret_cast<const char*>(Data), Size);

	std::vector<uint8> Bytes{0xAB};
	if (FBase64::Decode(Text, Bytes))
	{
		FUZZ_CHECK(Size % 4 == 0);
		FUZZ_CHECK(Bytes.size() <= FBase64::GetMaxDecodedDataSize(Size));
		FUZZ_CHECK(Bytes.size() + 2 >= FBase64::GetMaxDecodedDataSize(Size));
		const std::string Encoded = FBase64::Encode(Bytes);
		FUZZ_CHECK(Encoded.size() == Size);
		std::vector<uint8> Again;
		FUZZ_CHECK(FBase64::Decode(Encoded, Again) && Again == Bytes);

		std::string AsString = "untouched";
		FUZZ_CHECK(FBase64::Decode(Text, AsString));
		FUZZ_CHECK(AsString == std::string(Bytes.begin(), Bytes.end()));
	}
	else
	{
		FUZZ_CHECK(Bytes.size() == 1 && Bytes[0] == 0xAB);
		std::string AsString = "untouched";
		FUZZ_CHECK(!FBase64::Decode(Text, AsString) && AsString == "untouched");
	}

	const std::string Encoded = FBase64::Encode(Data, Size);
	FUZZ_CHECK(Encoded.size() == FBase64::GetEncodedDataSize(Size));
	std::vector<uint8> Decoded;
	FUZZ_CHECK(FBase64::Decode(Encoded, Decoded));
	FUZZ_CHECK(Decoded == std::vector<uint8>(Data, Data + Size));
	return 0;
}
