// FTimespan: a signed duration in 100-nanosecond ticks, as FDateTime counts. Plain value.
#pragma once

#include "CoreTypes.h"

#include <string>

namespace ETimespan
{
// These are int64 so that a count multiplied by one of them is computed in 64 bits; an hour,
// 36,000,000,000 ticks, already exceeds 32 bits.
inline constexpr int64 TicksPerMicrosecond = 10;
inline constexpr int64 TicksPerMillisecond = 10000;
inline constexpr int64 TicksPerSecond = 10000000;
inline constexpr int64 TicksPerMinute = 600000000;
inline constexpr int64 TicksPerHour = 36000000000;
inline constexpr int64 TicksPerDay = 864000000000;
inline constexpr int64 TicksPerWeek = 6048000000000;
inline constexpr int64 NanosecondsPerTick = 100;
} // namespace ETimespan

struct FTimespan
{
	constexpr FTimespan() = default;
	// Explicit, so a bare integer can't turn into a duration without the caller naming the type
	// and so the tick unit.
	constexpr explicit FTimespan(int64 InTicks) : Ticks(InTicks) {}
	constexpr FTimespan(int32 Hours, int32 Minutes, int32 Seconds) : FTimespan(0, Hours, Minutes, Seconds) {}
	// Parts are summed, not range-checked, so 90 minutes simply becomes 1 hour 30, and negative
	// parts subtract. The int64 constants widen each product before it is added. FractionNano is
	// divided down to ticks and truncated: 250 ns gives 2 ticks.
	constexpr FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano = 0)
		: Ticks(Days * ETimespan::TicksPerDay + Hours * ETimespan::TicksPerHour + Minutes * ETimespan::TicksPerMinute +
			  Seconds * ETimespan::TicksPerSecond + FractionNano / ETimespan::NanosecondsPerTick)
	{
	}

	static FTimespan FromDays(double Days);
	static FTimespan FromHours(double Hours);
	static FTimespan FromMinutes(double Minutes);
	static FTimespan FromSeconds(double Seconds);
	static FTimespan FromMilliseconds(double Milliseconds);
	static FTimespan FromMicroseconds(double Microseconds);
	static constexpr FTimespan Zero() { return FTimespan(0); }
	static constexpr FTimespan MaxValue() { return FTimespan(INT64_MAX); }
	static constexpr FTimespan MinValue() { return FTimespan(INT64_MIN); }

	constexpr int64 GetTicks() const { return Ticks; }
	// The GetTotal functions give the whole span in one unit, fraction included, unlike GetDays to
	// GetFractionMilli, which give one component. Ticks pass through double, exact up to 2^53
	// ticks, about 28 years.
	constexpr double GetTotalDays() const { return double(Ticks) / ETimespan::TicksPerDay; }
	constexpr double GetTotalHours() const { return double(Ticks) / ETimespan::TicksPerHour; }
	constexpr double GetTotalMinutes() const { return double(Ticks) / ETimespan::TicksPerMinute; }
	constexpr double GetTotalSeconds() const { return double(Ticks) / ETimespan::TicksPerSecond; }
	constexpr double GetTotalMilliseconds() const { return double(Ticks) / ETimespan::TicksPerMillisecond; }
	constexpr double GetTotalMicroseconds() const { return double(Ticks) / ETimespan::TicksPerMicrosecond; }
	constexpr int32 GetDays() const { return int32(Ticks / ETimespan::TicksPerDay); }
	// Division drops the smaller units and the remainder drops the larger ones. Both truncate
	// towards zero, so a negative span has negative components: -90 minutes gives hours -1 and
	// minutes -30.
	constexpr int32 GetHours() const { return int32((Ticks / ETimespan::TicksPerHour) % 24); }
	constexpr int32 GetMinutes() const { return int32((Ticks / ETimespan::TicksPerMinute) % 60); }
	constexpr int32 GetSeconds() const { return int32((Ticks / ETimespan::TicksPerSecond) % 60); }
	// Whole milliseconds within the second, truncated: 12,345,678 ticks leave 2,345,678 past the
	// second, which gives 234.
	constexpr int32 GetFractionMilli() const { return int32((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMillisecond); }
	constexpr FTimespan GetDuration() const { return FTimespan(Ticks >= 0 ? Ticks : -Ticks); }
	constexpr bool IsZero() const { return Ticks == 0; }

	constexpr FTimespan operator+(const FTimespan& Other) const { return FTimespan(Ticks + Other.Ticks); }
	constexpr FTimespan operator-(const FTimespan& Other) const { return FTimespan(Ticks - Other.Ticks); }
	constexpr FTimespan operator-() const { return FTimespan(-Ticks); }
	// Goes through double and truncates towards zero: 3 ticks * 0.5 gives 1. Spans beyond 2^53
	// ticks can be rounded even with a Scalar of 1.
	constexpr FTimespan operator*(double Scalar) const { return FTimespan(static_cast<int64>(double(Ticks) * Scalar)); }
	constexpr FTimespan& operator+=(const FTimespan& Other)
	{
		Ticks += Other.Ticks;
		return *this;
	}
	constexpr FTimespan& operator-=(const FTimespan& Other)
	{
		Ticks -= Other.Ticks;
		return *this;
	}
	// Defaulted, so it compares Ticks and also supplies ==; negative spans order before zero.
	constexpr auto operator<=>(const FTimespan& Other) const = default;

	// "[-]d.hh:mm:ss.fff", days omitted when 0.
	std::string ToString() const;

private:
	// The sole state; a default-constructed span is zero.
	int64 Ticks = 0;
};
