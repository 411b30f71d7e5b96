// The date parsers on arbitrary text (the "Last-Modified" header of chunk files, timestamps in answers). An
// accepted date lies in the representable range and prints as a date that reads back to the same instant.
#include "FuzzSupport.h"
#include "Misc/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
void CheckAccepted(const FDateTime& Date, bool bWholeSeconds)
{
	FUZZ_CHECK(Date.GetTicks() >= FDateTime::MinValue().GetTicks());
	FUZZ_CHECK(Date.GetTicks() <= FDateTime::MaxValue().GetTicks());

	FDateTime FromHttp;
	FUZZ_CHECK(FDateTime::ParseHttpDate(Date.ToHttpDate(), FromHttp));
	FUZZ_CHECK(FromHttp.GetTicks() / ETimespan::TicksPerSecond == Date.GetTicks() / ETimespan::TicksPerSecond);
	if (bWholeSeconds)
	{
		FUZZ_CHECK(FromHttp == Date);
	}

	FDateTime FromIso;
	FUZZ_CHECK(FDateTime::ParseIso8601(Date.ToIso8601(), FromIso));
	FUZZ_CHECK(FromIso.GetTicks() / ETimespan::TicksPerMillisecond == Date.GetTicks() / ETimespan::TicksPerMillisecond);

	FDateTime FromText;
	FUZZ_CHECK(FDateTime::Parse(Date.ToString(), FromText));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
	FDateTime Date;
	if (FDateTime::ParseHttpDate(Text, Date))
	{
		CheckAccepted(Date, true);
	}
	if (FDateTime::ParseIso8601(Text, Date))
	{
		CheckAccepted(Date, false);
	}
	if (FDateTime::Parse(Text, Date))
	{
		CheckAccepted(Date, true);
	}
	return 0;
}
