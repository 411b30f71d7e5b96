/*
 * Converts between calendar dates, Unix times, text and a tick count that starts at 0001-01-01.
 * Calendar work goes through a pair of day-count functions relative to 1970, and the constants at
 * the top bridge the two starting points. Formatting splits the ticks into fields and expands
 * percent codes. The parsers walk the text with a bounds-checked cursor, then pass the fields to
 * Finish, which validates them before building a date. A failed parse leaves the caller's output
 * unchanged.
 */
#include "Misc/DateTime.h"

#include "HAL/PlatformTime.h"
#include "Misc/StringUtils.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

namespace
{
constexpr int64 DaysFrom0001To1970 = 719162;
constexpr int64 UnixEpochTicks = DaysFrom0001To1970 * ETimespan::TicksPerDay;

// Monday comes first because GetDayOfWeek counts from Monday as zero.
constexpr const char* ShortDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* LongDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr const char* ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* LongMonthNames[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
	"November", "December"};

// Days since 1970-01-01 of a proleptic Gregorian date (the era-based civil calendar algorithm).
int64 DaysFromCivil(int64 Year, int64 Month, int64 Day)
{
	// Years are counted from March, so January and February belong to the year before and a leap
	// day falls at the very end.
	Year -= Month <= 2 ? 1 : 0;
	// An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
	// negative years.
	const int64 Era = (Year >= 0 ? Year : Year - 399) / 400;
	const int64 YearOfEra = Year - Era * 400;
	// Months count from March as zero, and (153 * m + 2) / 5 gives the days before month m: 31 for
	// April, 61 for May.
	const int64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
	const int64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
	// Moves the origin from 0000-03-01 to 1970-01-01. For that date the era is 4 and the day of
	// era 135080, and 584388 + 135080 - 719468 = 0.
	return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(int64 Days, int32& OutYear, int32& OutMonth, int32& OutDay)
{
	// Undoes the steps of DaysFromCivil in reverse, starting with the shift back to 0000-03-01.
	Days += 719468;
	const int64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
	const int64 DayOfEra = Days - Era * 146097;
	// Leap days are taken out before dividing by 365; otherwise they would add up and push late
	// days of the era into the next year.
	const int64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
	const int64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
	const int64 MonthPrime = (5 * DayOfYear + 2) / 153;
	OutDay = static_cast<int32>(DayOfYear - (153 * MonthPrime + 2) / 5 + 1);
	// Month numbers 10 and 11 are January and February, which is why the year below gains one for
	// them.
	OutMonth = static_cast<int32>(MonthPrime < 10 ? MonthPrime + 3 : MonthPrime - 9);
	OutYear = static_cast<int32>(YearOfEra + Era * 400 + (OutMonth <= 2 ? 1 : 0));
}

int64 FloorDiv(int64 A, int64 B)
{
	// C++ division rounds toward zero, which would put moments before an origin into the wrong
	// unit. With A = -1 and B = 10, Q is 0 and the result is -1.
	const int64 Q = A / B;
	return (A % B != 0 && ((A < 0) != (B < 0))) ? Q - 1 : Q;
}

// A small cursor over outside text: every read checks bounds and reports failure instead of reading past the end.
struct FCursor
{
	std::string_view Text;
	// Stays at or below the text length, so the subtractions from Text.size() in the readers
	// cannot wrap. A single failed read leaves it where it was.
	size_t Pos = 0;

	bool AtEnd() const { return Pos >= Text.size(); }
	bool Literal(char C)
	{
		if (Pos < Text.size() && Text[Pos] == C)
		{
			++Pos;
			return true;
		}
		return false;
	}
	bool Word(std::string_view W)
	{
		if (Text.size() - Pos >= W.size() && Text.substr(Pos, W.size()) == W)
		{
			Pos += W.size();
			return true;
		}
		return false;
	}
	// Exactly Count digits.
	bool Digits(int32 Count, int32& Out)
	{
		if (Text.size() - Pos < static_cast<size_t>(Count))
		{
			return false;
		}
		int32 Value = 0;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const char C = Text[Pos + static_cast<size_t>(Index)];
			if (C < '0' || C > '9')
			{
				return false;
			}
			Value = Value * 10 + (C - '0');
		}
		Pos += static_cast<size_t>(Count);
		// Written after all digits have passed, so a failed read keeps the old value.
		Out = Value;
		return true;
	}
	// One of the names (case-insensitive); its index.
	template <size_t N>
	bool Name(const char* const (&Names)[N], int32& OutIndex)
	{
		for (size_t Index = 0; Index < N; ++Index)
		{
			const std::string_view Candidate(Names[Index]);
			if (Text.size() - Pos >= Candidate.size() && FStringUtils::EqualsIgnoreCase(Text.substr(Pos, Candidate.size()), Candidate))
			{
				Pos += Candidate.size();
				OutIndex = static_cast<int32>(Index);
				return true;
			}
		}
		return false;
	}
	// "HH:MM:SS"
	bool Time(int32& Hour, int32& Minute, int32& Second)
	{
		// A failure midway leaves the cursor after the parts already read, so the caller has to
		// give up this cursor.
		return Digits(2, Hour) && Literal(':') && Digits(2, Minute) && Literal(':') && Digits(2, Second);
	}
};

bool Finish(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond, FDateTime& Out)
{
	// The check must come first, because the constructor accepts its fields unchecked.
	if (!FDateTime::Validate(Year, Month, Day, Hour, Minute, Second, Millisecond))
	{
		return false;
	}
	Out = FDateTime(Year, Month, Day, Hour, Minute, Second, Millisecond);
	return true;
}
} // namespace

// Time fields are simply added up as ticks, so an hour of 24 would land on midnight of the next
// day. Callers with outside data should run Validate first.
FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
	: Ticks((DaysFromCivil(Year, Month, Day) + DaysFrom0001To1970) * ETimespan::TicksPerDay + Hour * ETimespan::TicksPerHour +
		  Minute * ETimespan::TicksPerMinute + Second * ETimespan::TicksPerSecond + Millisecond * ETimespan::TicksPerMillisecond)
{
}

FDateTime FDateTime::UtcNow()
{
	return FDateTime(UnixEpochTicks + FloorDiv(FPlatformTime::UtcUnixNanoseconds(), ETimespan::NanosecondsPerTick));
}

FDateTime FDateTime::Now()
{
	const FDateTime Utc = UtcNow();
	// The zone offset is looked up for this very moment, so daylight saving time is taken into
	// account.
	const std::time_t Seconds = static_cast<std::time_t>(Utc.ToUnixTimestamp());
	std::tm Local{};
	if (::localtime_r(&Seconds, &Local) == nullptr)
	{
		// Without a local time the UTC value is returned unshifted.
		return Utc;
	}
	// The ticks themselves are shifted and no zone is stored, so a Unix timestamp taken from this
	// result is off by the zone offset.
	return Utc + FTimespan(static_cast<int64>(Local.tm_gmtoff) * ETimespan::TicksPerSecond);
}

FDateTime FDateTime::FromUnixTimestamp(int64 UnixTime)
{
	return FDateTime(UnixEpochTicks + UnixTime * ETimespan::TicksPerSecond);
}

FDateTime FDateTime::FromUnixTimestampDecimal(double UnixTime)
{
	// Rounds to the nearest tick, since a decimal fraction is seldom exact in a double.
	return FDateTime(UnixEpochTicks + static_cast<int64>(std::llround(UnixTime * ETimespan::TicksPerSecond)));
}

FDateTime FDateTime::FromUnixTimestampMilliseconds(int64 UnixMilliseconds)
{
	return FDateTime(UnixEpochTicks + UnixMilliseconds * ETimespan::TicksPerMillisecond);
}

int64 FDateTime::ToUnixTimestamp() const
{
	// Half a second before 1970 gives -1; plain division would give 0, the same as half a second
	// after.
	return FloorDiv(Ticks - UnixEpochTicks, ETimespan::TicksPerSecond);
}

double FDateTime::ToUnixTimestampDecimal() const
{
	return static_cast<double>(Ticks - UnixEpochTicks) / ETimespan::TicksPerSecond;
}

int64 FDateTime::ToUnixTimestampMilliseconds() const
{
	return FloorDiv(Ticks - UnixEpochTicks, ETimespan::TicksPerMillisecond);
}

void FDateTime::GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const
{
	// Whole days since year 1 are rebased to 1970, the origin CivilFromDays expects.
	CivilFromDays(FloorDiv(Ticks, ETimespan::TicksPerDay) - DaysFrom0001To1970, OutYear, OutMonth, OutDay);
}

int32 FDateTime::GetYear() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Year;
}

int32 FDateTime::GetMonth() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Month;
}

int32 FDateTime::GetDay() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Day;
}

int32 FDateTime::GetDayOfYear() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	// January 1 is day 1. For 1 March 2024 the difference is 60, which makes it day 61.
	return static_cast<int32>(DaysFromCivil(Year, Month, Day) - DaysFromCivil(Year, 1, 1)) + 1;
}

EDayOfWeek FDateTime::GetDayOfWeek() const
{
	// 0001-01-01 was a Monday.
	return static_cast<EDayOfWeek>(FloorDiv(Ticks, ETimespan::TicksPerDay) % 7);
}

int32 FDateTime::GetHour12() const
{
	const int32 Hour = GetHour();
	// Midnight is 12 and 13 becomes 1, while noon stays 12.
	return Hour < 1 ? 12 : (Hour > 12 ? Hour - 12 : Hour);
}

bool FDateTime::IsLeapYear(int32 Year)
{
	// 2000 is a leap year by the 400 rule, while 1900 is not.
	return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

int32 FDateTime::DaysInMonth(int32 Year, int32 Month)
{
	static constexpr int32 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (Month < 1 || Month > 12)
	{
		// With zero days no day number can be valid for such a month.
		return 0;
	}
	return (Month == 2 && IsLeapYear(Year)) ? 29 : Days[Month - 1];
}

bool FDateTime::Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	// DaysInMonth depends on the year, so 29 February passes in leap years alone. A leap second
	// written as 60 is rejected.
	return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month) && Hour >= 0 &&
		Hour <= 23 && Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59 && Millisecond >= 0 && Millisecond <= 999;
}

std::string FDateTime::ToHttpDate() const
{
	// GMT is literal text and nothing is converted, so the value must already be in UTC.
	return ToString("%a, %d %b %Y %H:%M:%S GMT");
}

std::string FDateTime::ToIso8601() const
{
	// The lower-case %s stands for milliseconds here and the upper-case %S for seconds. The Z
	// likewise presumes a UTC value.
	return ToString("%Y-%m-%dT%H:%M:%S.%sZ");
}

std::string FDateTime::ToString() const
{
	// Parse reads this same layout; milliseconds are dropped.
	return ToString("%Y.%m.%d-%H.%M.%S");
}

std::string FDateTime::ToString(std::string_view Format) const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	const int32 DayOfWeek = static_cast<int32>(GetDayOfWeek());
	std::string Result;
	for (size_t Index = 0; Index < Format.size(); ++Index)
	{
		// A lone '%' at the very end has no code after it and is copied as it is.
		if (Format[Index] != '%' || Index + 1 >= Format.size())
		{
			Result += Format[Index];
			continue;
		}
		switch (Format[++Index])
		{
		case 'a': Result += ShortDayNames[DayOfWeek]; break;
		case 'A': Result += LongDayNames[DayOfWeek]; break;
		// Months count from 1 and the name table from 0.
		case 'b': Result += ShortMonthNames[Month - 1]; break;
		case 'B': Result += LongMonthNames[Month - 1]; break;
		case 'd': Result += fmt::format("{:02}", Day); break;
		case 'e': Result += fmt::format("{}", Day); break;
		case 'j': Result += fmt::format("{:03}", GetDayOfYear()); break;
		case 'm': Result += fmt::format("{:02}", Month); break;
		case 'y': Result += fmt::format("{:02}", Year % 100); break;
		case 'Y': Result += fmt::format("{:04}", Year); break;
		case 'h': Result += fmt::format("{:02}", GetHour12()); break;
		case 'H': Result += fmt::format("{:02}", GetHour()); break;
		case 'M': Result += fmt::format("{:02}", GetMinute()); break;
		case 'S': Result += fmt::format("{:02}", GetSecond()); break;
		case 's': Result += fmt::format("{:03}", GetMillisecond()); break;
		case 'p': Result += IsAfternoon() ? "PM" : "AM"; break;
		case '%': Result += '%'; break;
		// An unknown code is kept in the output together with its percent sign.
		default:
			Result += '%';
			Result += Format[Index];
			break;
		}
	}
	return Result;
}

bool FDateTime::ParseHttpDate(std::string_view HttpDate, FDateTime& OutDateTime)
{
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Ignored = 0;

	// RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
	{
		FCursor C{HttpDate};
		// The weekday has to be a known name but is not compared with the date.
		if (C.Name(ShortDayNames, Ignored) && C.Literal(',') && C.Literal(' ') && C.Digits(2, Day) && C.Literal(' ') &&
			C.Name(ShortMonthNames, Month) && C.Literal(' ') && C.Digits(4, Year) && C.Literal(' ') && C.Time(Hour, Minute, Second) &&
			C.Word(" GMT") && C.AtEnd())
		{
			// Name gives a month index from 0, hence the + 1. Once the layout matches, an
			// impossible date fails here without trying the other layouts.
			return Finish(Year, Month + 1, Day, Hour, Minute, Second, 0, OutDateTime);
		}
	}
	// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
	{
		// Each layout starts over with a new cursor, because the failed attempt may have moved the
		// previous one.
		FCursor C{HttpDate};
		if (C.Name(LongDayNames, Ignored) && C.Literal(',') && C.Literal(' ') && C.Digits(2, Day) && C.Literal('-') &&
			C.Name(ShortMonthNames, Month) && C.Literal('-') && C.Digits(2, Year) && C.Literal(' ') && C.Time(Hour, Minute, Second) &&
			C.Word(" GMT") && C.AtEnd())
		{
			// Two-digit years split at 70: 94 becomes 1994 and 24 becomes 2024.
			Year += Year >= 70 ? 1900 : 2000;
			return Finish(Year, Month + 1, Day, Hour, Minute, Second, 0, OutDateTime);
		}
	}
	// asctime: "Sun Nov  6 08:49:37 1994" (day padded with a space or written with two digits)
	{
		FCursor C{HttpDate};
		if (C.Name(ShortDayNames, Ignored) && C.Literal(' ') && C.Name(ShortMonthNames, Month) && C.Literal(' '))
		{
			bool bDay = false;
			// The separating space is already consumed, so another one here is padding before a
			// one-digit day.
			if (C.Literal(' '))
			{
				bDay = C.Digits(1, Day);
			}
			else
			{
				bDay = C.Digits(2, Day);
			}
			if (bDay && C.Literal(' ') && C.Time(Hour, Minute, Second) && C.Literal(' ') && C.Digits(4, Year) && C.AtEnd())
			{
				return Finish(Year, Month + 1, Day, Hour, Minute, Second, 0, OutDateTime);
			}
		}
	}
	return false;
}

bool FDateTime::ParseIso8601(std::string_view Text, FDateTime& OutDateTime)
{
	FCursor C{Text};
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
	if (!(C.Digits(4, Year) && C.Literal('-') && C.Digits(2, Month) && C.Literal('-') && C.Digits(2, Day)))
	{
		return false;
	}
	int64 OffsetTicks = 0;
	// The time part is optional, and a date alone means midnight UTC.
	if (C.Literal('T') || C.Literal('t') || C.Literal(' '))
	{
		if (!(C.Digits(2, Hour) && C.Literal(':') && C.Digits(2, Minute)))
		{
			return false;
		}
		// Seconds may be left out, and a fraction is accepted only after them.
		if (C.Literal(':'))
		{
			if (!C.Digits(2, Second))
			{
				return false;
			}
			if (C.Literal('.') || C.Literal(','))
			{
				// Any number of fraction digits; milliseconds keep the first three.
				int32 Digits = 0;
				while (!C.AtEnd() && C.Text[C.Pos] >= '0' && C.Text[C.Pos] <= '9')
				{
					// Further digits are passed over without rounding, so .1239 gives 123.
					if (Digits < 3)
					{
						Millisecond = Millisecond * 10 + (C.Text[C.Pos] - '0');
					}
					++Digits;
					++C.Pos;
				}
				if (Digits == 0)
				{
					return false;
				}
				// Short fractions are scaled up to milliseconds: .5 is read as 5 and becomes 500.
				for (; Digits < 3; ++Digits)
				{
					Millisecond *= 10;
				}
			}
		}
		// Nothing to do for Z, as the offset is already zero. A time with no zone at all is
		// treated as UTC too.
		if (C.Literal('Z') || C.Literal('z'))
		{
		}
		else if (!C.AtEnd() && (C.Text[C.Pos] == '+' || C.Text[C.Pos] == '-'))
		{
			const bool bNegative = C.Text[C.Pos] == '-';
			++C.Pos;
			int32 OffsetHours = 0, OffsetMinutes = 0;
			if (!C.Digits(2, OffsetHours))
			{
				return false;
			}
			// The result is ignored because the colon is optional: +05:30 and +0530 mean the same.
			C.Literal(':');
			if (!C.Digits(2, OffsetMinutes) || OffsetHours > 23 || OffsetMinutes > 59)
			{
				return false;
			}
			// The offset is later subtracted, so 12:00+02:00 becomes 10:00 UTC and 12:00-02:00
			// becomes 14:00.
			OffsetTicks = (OffsetHours * ETimespan::TicksPerHour + OffsetMinutes * ETimespan::TicksPerMinute) * (bNegative ? -1 : 1);
		}
	}
	// Leftover text fails the parse, which includes a zone placed directly after a date without a
	// time.
	if (!C.AtEnd())
	{
		return false;
	}
	FDateTime Local;
	if (!Finish(Year, Month, Day, Hour, Minute, Second, Millisecond, Local))
	{
		return false;
	}
	// An offset may carry a date at either end of the range outside it, where no calendar date exists.
	const int64 UtcTicks = Local.GetTicks() - OffsetTicks;
	if (UtcTicks < MinValue().GetTicks() || UtcTicks > MaxValue().GetTicks())
	{
		return false;
	}
	OutDateTime = FDateTime(UtcTicks);
	return true;
}

bool FDateTime::Parse(std::string_view Text, FDateTime& OutDateTime)
{
	FCursor C{Text};
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
	if (!(C.Digits(4, Year) && C.Literal('.') && C.Digits(2, Month) && C.Literal('.') && C.Digits(2, Day)))
	{
		return false;
	}
	// Once the dash is there, the full time must follow; without it the time is midnight.
	if (C.Literal('-'))
	{
		if (!(C.Digits(2, Hour) && C.Literal('.') && C.Digits(2, Minute) && C.Literal('.') && C.Digits(2, Second)))
		{
			return false;
		}
	}
	// The end is tested before Finish runs, so trailing text cannot cause OutDateTime to be
	// written.
	return C.AtEnd() && Finish(Year, Month, Day, Hour, Minute, Second, 0, OutDateTime);
}
