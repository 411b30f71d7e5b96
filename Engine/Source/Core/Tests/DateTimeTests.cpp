/*
 * Checks the calendar arithmetic, clock reading and text formats of FDateTime, with a few
 * FTimespan cases beside them. Expected values are written out by hand or come from an independent
 * source: gmtime_r for the calendar sweep and system_clock for the current time. One instant,
 * 784111777 seconds after the epoch, recurs in the timestamp, clock and HTTP tests, so those tests
 * agree on a single anchor. The parse tests feed accepted and rejected texts to the same
 * functions, and formatted output is parsed back to show that both directions match.
 */
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace
{
TEST(DateTime, UnixTimestampsAndTicks)
{
	EXPECT_EQ(FDateTime::FromUnixTimestamp(0), FDateTime(1970, 1, 1));
	// A tick is 100 ns counted from 0001-01-01. The epoch lies 719162 days later, and 719162 *
	// 86400 * 10000000 gives this number.
	EXPECT_EQ(FDateTime(1970, 1, 1).GetTicks(), 621355968000000000LL);
	EXPECT_EQ(FDateTime(1, 1, 1).GetTicks(), 0);
	const FDateTime T = FDateTime::FromUnixTimestamp(784111777); // Sun, 06 Nov 1994 08:49:37
	EXPECT_EQ(T, FDateTime(1994, 11, 6, 8, 49, 37));
	EXPECT_EQ(T.ToUnixTimestamp(), 784111777);
	EXPECT_EQ(T.GetYear(), 1994);
	EXPECT_EQ(T.GetMonth(), 11);
	EXPECT_EQ(T.GetDay(), 6);
	EXPECT_EQ(T.GetHour(), 8);
	EXPECT_EQ(T.GetMinute(), 49);
	EXPECT_EQ(T.GetSecond(), 37);
	EXPECT_EQ(T.GetDayOfWeek(), EDayOfWeek::Sunday);
	// Days of the year count from 1: January to October of 1994 hold 304 days, plus 6 is 310.
	EXPECT_EQ(T.GetDayOfYear(), 310);
	// Before the epoch, seconds round down.
	EXPECT_EQ(FDateTime(1969, 12, 31, 23, 59, 59, 500).ToUnixTimestamp(), -1);
	EXPECT_EQ(FDateTime::FromUnixTimestampMilliseconds(1700000000123).GetMillisecond(), 123);
	EXPECT_EQ(FDateTime::FromUnixTimestampMilliseconds(1700000000123).ToUnixTimestampMilliseconds(), 1700000000123);
	// 1.25 has an exact binary form, so the round trip has no rounding of its own to hide behind.
	EXPECT_DOUBLE_EQ(FDateTime::FromUnixTimestampDecimal(1.25).ToUnixTimestampDecimal(), 1.25);
	EXPECT_EQ(FDateTime(2024, 2, 29).GetDayOfWeek(), EDayOfWeek::Thursday);
	// 2024 is a leap year, so 29 February lies between the two dates and the gap is two days.
	EXPECT_EQ((FDateTime(2024, 3, 1) - FDateTime(2024, 2, 28)).GetTotalSeconds(), 2 * 86400.0);
	EXPECT_EQ(FDateTime(2000, 1, 1) + FTimespan::FromHours(36), FDateTime(2000, 1, 2, 12));
	// Agrees with the C library for a sweep of instants.
	for (int64 Seconds = -2000000000LL; Seconds < 4000000000LL; Seconds += 86399 * 397)
	{
		// The step of 86399 * 397 seconds is 397 seconds short of 397 days, so both the date and
		// the time of day shift from sample to sample. The sweep runs from 1906 to 2096 and so
		// includes negative timestamps.
		const std::time_t CTime = static_cast<std::time_t>(Seconds);
		std::tm Utc{};
		::gmtime_r(&CTime, &Utc);
		const FDateTime D = FDateTime::FromUnixTimestamp(Seconds);
		// The tm fields count years from 1900 and months from 0, hence the offsets.
		ASSERT_EQ(D.GetYear(), Utc.tm_year + 1900) << Seconds;
		ASSERT_EQ(D.GetMonth(), Utc.tm_mon + 1) << Seconds;
		ASSERT_EQ(D.GetDay(), Utc.tm_mday) << Seconds;
		ASSERT_EQ(D.GetHour(), Utc.tm_hour) << Seconds;
		// tm_wday has Sunday as 0 while the enum starts at Monday: Sunday becomes (0 + 6) % 7 = 6.
		ASSERT_EQ(static_cast<int32>(D.GetDayOfWeek()), (Utc.tm_wday + 6) % 7) << Seconds;
	}
}

TEST(DateTime, UtcNowFollowsTheClock)
{
	// std::time reads the kernel's coarse clock, which may still show the previous second; the system clock is
	// the one UtcNow follows.
	const auto SystemSeconds = [] {
		return static_cast<int64>(
			std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
	};
	// The two clock reads bracket UtcNow. A second may tick over between them, so only the order
	// can be asserted, not equality.
	const int64 Before = SystemSeconds();
	const int64 Now = FDateTime::UtcNow().ToUnixTimestamp();
	EXPECT_GE(Now, Before);
	EXPECT_LE(Now, SystemSeconds());
	// From here UtcNow follows the fake clock, which makes exact comparisons possible. Advance
	// takes seconds, so 0.5 shows up as 500 milliseconds.
	FFakeClock Clock;
	Clock.SetUtcUnixSeconds(784111777);
	EXPECT_EQ(FDateTime::UtcNow(), FDateTime(1994, 11, 6, 8, 49, 37));
	Clock.Advance(0.5);
	EXPECT_EQ(FDateTime::UtcNow().GetMillisecond(), 500);
}

TEST(DateTime, HttpDateForms)
{
	const FDateTime Expected(1994, 11, 6, 8, 49, 37);
	// HTTP allows three date layouts. The last two texts add an asctime day padded with a zero
	// instead of a space, and names in lower case.
	for (const char* Text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
			 "Sun Nov 06 08:49:37 1994", "sun, 06 nov 1994 08:49:37 GMT"})
	{
		FDateTime Parsed;
		ASSERT_TRUE(FDateTime::ParseHttpDate(Text, Parsed)) << Text;
		EXPECT_EQ(Parsed, Expected) << Text;
	}
	// Two-digit years need a century: 94 above was read as 1994, while 00 must become 2000.
	FDateTime Y2K;
	ASSERT_TRUE(FDateTime::ParseHttpDate("Saturday, 01-Jan-00 00:00:00 GMT", Y2K));
	EXPECT_EQ(Y2K, FDateTime(2000, 1, 1));
	EXPECT_EQ(Expected.ToHttpDate(), "Sun, 06 Nov 1994 08:49:37 GMT");
	FDateTime RoundTrip;
	ASSERT_TRUE(FDateTime::ParseHttpDate(FDateTime(2031, 2, 3, 4, 5, 6).ToHttpDate(), RoundTrip));
	EXPECT_EQ(RoundTrip, FDateTime(2031, 2, 3, 4, 5, 6));

	for (const char* Bad :
		{"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 PST", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
			"Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
			"Sun, 06 Nov 1994 08:49:37 GMT trailing", "Sunday, 06-Nov-1994 08:49:37 GMT", "Sun Nov  6 08:49:37", "Sun, 06 Nov 19"})
	{
		// Starts from a valid date that none of the texts contain, so a partial write by a failed
		// parse would show.
		FDateTime Untouched(2000, 1, 1);
		EXPECT_FALSE(FDateTime::ParseHttpDate(Bad, Untouched)) << Bad;
		EXPECT_EQ(Untouched, FDateTime(2000, 1, 1));
	}
}

TEST(DateTime, IsoAndEngineForms)
{
	const FDateTime T(2024, 5, 17, 13, 4, 5, 678);
	EXPECT_EQ(T.ToIso8601(), "2024-05-17T13:04:05.678Z");
	EXPECT_EQ(T.ToString(), "2024.05.17-13.04.05");
	EXPECT_EQ(T.ToString("%A %B %e, %h:%M %p"), "Friday May 17, 01:04 PM");
	// Extra fraction digits are cut, not rounded: .6789 gives 678 ms. Offsets are subtracted to
	// reach UTC, so 15:04 at +02:00 and 08:34 at -0430 are both 13:04. Missing time fields count
	// as zero.
	const std::pair<const char*, FDateTime> Cases[] = {{"2024-05-17T13:04:05.678Z", T}, {"2024-05-17T13:04:05.6789Z", T},
		{"2024-05-17", FDateTime(2024, 5, 17)}, {"2024-05-17T15:04:05.678+02:00", T}, {"2024-05-17T08:34:05.678-0430", T},
		{"2024-05-17T13:04Z", FDateTime(2024, 5, 17, 13, 4)}};
	for (const auto& [Text, Expected] : Cases)
	{
		FDateTime Parsed;
		ASSERT_TRUE(FDateTime::ParseIso8601(Text, Parsed)) << Text;
		EXPECT_EQ(Parsed, Expected) << Text;
	}
	for (const char* Bad : {"2024-13-01", "2024-05-17T", "2024-05-17T13:04:05.Z", "2024/05/17", "2024-05-17T13:04:05+25:00", "2024-05-17x",
			 // An offset that carries the instant outside the years 1-9999.
			 "0001-01-01T00:30+01:00", "9999-12-31T23:59:18.000000-23:59"})
	{
		FDateTime Parsed;
		EXPECT_FALSE(FDateTime::ParseIso8601(Bad, Parsed)) << Bad;
	}
	// One hour past midnight at +01:00 is exactly the first representable instant, so the lower
	// limit itself is accepted.
	FDateTime Edge;
	ASSERT_TRUE(FDateTime::ParseIso8601("0001-01-01T01:00+01:00", Edge));
	EXPECT_EQ(Edge, FDateTime::MinValue());
	ASSERT_TRUE(FDateTime::ParseIso8601("9999-12-31T23:59:59.999Z", Edge));
	EXPECT_EQ(Edge.ToHttpDate(), "Fri, 31 Dec 9999 23:59:59 GMT");
	FDateTime Parsed;
	// ToString writes no milliseconds, so the parsed value lacks the 678 ms of T.
	ASSERT_TRUE(FDateTime::Parse(T.ToString(), Parsed));
	EXPECT_EQ(Parsed, FDateTime(2024, 5, 17, 13, 4, 5));
	EXPECT_TRUE(FDateTime::IsLeapYear(2000));
	EXPECT_FALSE(FDateTime::IsLeapYear(1900));
	EXPECT_EQ(FDateTime::DaysInMonth(2023, 2), 28);
	EXPECT_FALSE(FDateTime::Validate(2023, 2, 29, 0, 0, 0, 0));
	// 90061.5 = 86400 + 3600 + 60 + 1.5, one of each unit. The day part is left out when zero, and
	// a minus sign covers the whole value.
	EXPECT_EQ(FTimespan::FromSeconds(90061.5).ToString(), "1.01:01:01.500");
	EXPECT_EQ(FTimespan::FromMilliseconds(-1500).ToString(), "-00:00:01.500");
	EXPECT_DOUBLE_EQ(FTimespan::FromMilliseconds(250).GetTotalSeconds(), 0.25);
}
} // namespace
