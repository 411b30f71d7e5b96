/*
 * Builds time spans from fractional units by scaling them to whole ticks, and formats a span as
 * text with an optional day part.
 */
#include "Misc/Timespan.h"

#include <fmt/format.h>

#include <cmath>

// The From functions round to the nearest tick, halves away from zero, instead of truncating. The
// product must fit in an int64, as llround has no defined result beyond that.
FTimespan FTimespan::FromDays(double Days)
{
	return FTimespan(static_cast<int64>(std::llround(Days * ETimespan::TicksPerDay)));
}

FTimespan FTimespan::FromHours(double Hours)
{
	return FTimespan(static_cast<int64>(std::llround(Hours * ETimespan::TicksPerHour)));
}

FTimespan FTimespan::FromMinutes(double Minutes)
{
	return FTimespan(static_cast<int64>(std::llround(Minutes * ETimespan::TicksPerMinute)));
}

FTimespan FTimespan::FromSeconds(double Seconds)
{
	return FTimespan(static_cast<int64>(std::llround(Seconds * ETimespan::TicksPerSecond)));
}

FTimespan FTimespan::FromMilliseconds(double Milliseconds)
{
	return FTimespan(static_cast<int64>(std::llround(Milliseconds * ETimespan::TicksPerMillisecond)));
}

FTimespan FTimespan::FromMicroseconds(double Microseconds)
{
	return FTimespan(static_cast<int64>(std::llround(Microseconds * ETimespan::TicksPerMicrosecond)));
}

std::string FTimespan::ToString() const
{
	// Fields come from the absolute span and the sign from Ticks, so a negative span gets a single
	// leading minus.
	const FTimespan Abs = GetDuration();
	const std::string Sign = Ticks < 0 ? "-" : "";
	const std::string Time =
		fmt::format("{:02}:{:02}:{:02}.{:03}", Abs.GetHours(), Abs.GetMinutes(), Abs.GetSeconds(), Abs.GetFractionMilli());
	return Abs.GetDays() != 0 ? fmt::format("{}{}.{}", Sign, Abs.GetDays(), Time) : Sign + Time;
}
