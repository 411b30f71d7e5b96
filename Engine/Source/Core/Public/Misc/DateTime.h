// FDateTime: a UTC instant in 100-nanosecond ticks since 0001-01-01 00:00:00 (proleptic Gregorian), with Unix
// timestamp conversion and the HTTP date forms. UtcNow follows the test clock when one is installed. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Misc/Timespan.h"

#include <string>
#include <string_view>

enum class EDayOfWeek : uint8
{
	Monday = 0,
	Tuesday,
	Wednesday,
	Thursday,
	Friday,
	Saturday,
	Sunday
};

enum class EMonthOfYear : uint8
{
	January = 1,
	February,
	March,
	April,
	May,
	June,
	July,
	August,
	September,
	October,
	November,
	December
};

struct FDateTime
{
	constexpr FDateTime() = default;
	constexpr explicit FDateTime(int64 InTicks) : Ticks(InTicks) {}
	// No range check; use Validate first for outside input.
	FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0, int32 Millisecond = 0);

	static FDateTime UtcNow();
	// Local time of this machine.
	static FDateTime Now();
	static FDateTime Today() { return Now().GetDate(); }
	static constexpr FDateTime MinValue() { return FDateTime(0); }
	static constexpr FDateTime MaxValue() { return FDateTime(3652059 * ETimespan::TicksPerDay - 1); }

	static FDateTime FromUnixTimestamp(int64 UnixTime);
	static FDateTime FromUnixTimestampDecimal(double UnixTime);
	static FDateTime FromUnixTimestampMilliseconds(int64 UnixMilliseconds);
	// Whole seconds, rounded towards negative infinity.
	int64 ToUnixTimestamp() const;
	double ToUnixTimestampDecimal() const;
	int64 ToUnixTimestampMilliseconds() const;

	constexpr int64 GetTicks() const { return Ticks; }
	FDateTime GetDate() const { return FDateTime(Ticks - (Ticks % ETimespan::TicksPerDay)); }
	FTimespan GetTimeOfDay() const { return FTimespan(Ticks % ETimespan::TicksPerDay); }
	void GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const;
	int32 GetYear() const;
	int32 GetMonth() const;
	EMonthOfYear GetMonthOfYear() const { return static_cast<EMonthOfYear>(GetMonth()); }
	int32 GetDay() const;
	int32 GetDayOfYear() const;
	EDayOfWeek GetDayOfWeek() const;
	int32 GetHour() const { return int32((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetHour12() const;
	int32 GetMinute() const { return int32((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetSecond() const { return int32((Ticks / ETimespan::TicksPerSecond) % 60); }
	int32 GetMillisecond() const { return int32((Ticks / ETimespan::TicksPerMillisecond) % 1000); }
	bool IsAfternoon() const { return GetHour() >= 12; }

	static bool IsLeapYear(int32 Year);
	static int32 DaysInMonth(int32 Year, int32 Month);
	static int32 DaysInYear(int32 Year) { return IsLeapYear(Year) ? 366 : 365; }
	static bool Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond);

	// "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 1123).
	std::string ToHttpDate() const;
	// "1994-11-06T08:49:37.000Z".
	std::string ToIso8601() const;
	// "1994.11.06-08.49.37" (the default form).
	std::string ToString() const;
	// strftime-like: %a %A %b %B %d %e %m %y %Y %h %H %M %S %s (milliseconds) %j %p %%.
	std::string ToString(std::string_view Format) const;

	// RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT"; years 70-99 are
	// 19xx, 00-69 are 20xx) and asctime ("Sun Nov  6 08:49:37 1994"). False (OutDateTime untouched) otherwise.
	static bool ParseHttpDate(std::string_view HttpDate, FDateTime& OutDateTime);
	// "YYYY-MM-DD", optionally "THH:MM[:SS[.fff]]" and "Z" or "+HH:MM"/"-HH:MM" (converted to UTC).
	static bool ParseIso8601(std::string_view DateTimeString, FDateTime& OutDateTime);
	// "YYYY.MM.DD-HH.MM.SS" or "YYYY.MM.DD".
	static bool Parse(std::string_view DateTimeString, FDateTime& OutDateTime);

	constexpr FDateTime operator+(const FTimespan& Other) const { return FDateTime(Ticks + Other.GetTicks()); }
	constexpr FDateTime operator-(const FTimespan& Other) const { return FDateTime(Ticks - Other.GetTicks()); }
	constexpr FTimespan operator-(const FDateTime& Other) const { return FTimespan(Ticks - Other.Ticks); }
	constexpr FDateTime& operator+=(const FTimespan& Other)
	{
		Ticks += Other.GetTicks();
		return *this;
	}
	constexpr FDateTime& operator-=(const FTimespan& Other)
	{
		Ticks -= Other.GetTicks();
		return *this;
	}
	constexpr auto operator<=>(const FDateTime& Other) const = default;

private:
	int64 Ticks = 0;
};
