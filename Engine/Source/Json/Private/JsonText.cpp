/*
 * Turns numeric text and doubles into 64-bit integers, and doubles into text. Text without a '.'
 * is split into sign and digits and read exactly; text with one goes through double and the
 * rounding functions. Values that do not fit give an empty optional instead of wrapping or
 * clamping.
 */
#include "JsonText.h"

#include "Misc/StringUtils.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace JsonText
{
namespace
{
// Magnitude of a run of decimal digits; nothing on overflow of 64 bits.
std::optional<uint64> ParseDigits(std::string_view Digits)
{
	uint64 Value = 0;
	for (char Digit : Digits)
	{
		// Relies on the caller having checked that the text holds only digits; other characters
		// would give meaningless values.
		const uint64 D = static_cast<uint64>(Digit - '0');
		// Tested before multiplying, since unsigned overflow wraps silently. After
		// 1844674407370955161, a final 5 gives exactly the uint64 maximum and passes, while a 6 is
		// refused.
		if (Value > (std::numeric_limits<uint64>::max() - D) / 10)
		{
			return std::nullopt;
		}
		Value = Value * 10 + D;
	}
	// No digits give 0, which is how a lone sign ends up as 0.
	return Value;
}
} // namespace

double NumericToDouble(std::string_view Text)
{
	return FStringUtils::Atod(Text);
}

std::optional<int64> NumericToInt64(std::string_view Text)
{
	if (Text.find('.') != std::string_view::npos)
	{
		return DoubleToInt64(NumericToDouble(Text));
	}
	bool bNegative = false;
	if (!Text.empty() && (Text[0] == '-' || Text[0] == '+'))
	{
		bNegative = Text[0] == '-';
		Text.remove_prefix(1);
	}
	const std::optional<uint64> Magnitude = ParseDigits(Text);
	if (!Magnitude)
	{
		return std::nullopt;
	}
	constexpr uint64 MaxPositive = static_cast<uint64>(std::numeric_limits<int64>::max());
	if (bNegative)
	{
		// The negative range reaches one further than the positive, so a magnitude of exactly 2^63
		// is allowed here.
		if (*Magnitude > MaxPositive + 1)
		{
			return std::nullopt;
		}
		// Negated while unsigned, where wrapping is well defined: 2^63 maps to the int64 minimum,
		// which negating a signed value could not produce.
		return static_cast<int64>(0 - *Magnitude);
	}
	if (*Magnitude > MaxPositive)
	{
		return std::nullopt;
	}
	return static_cast<int64>(*Magnitude);
}

std::optional<uint64> NumericToUInt64(std::string_view Text)
{
	if (Text.find('.') != std::string_view::npos)
	{
		return DoubleToUInt64(NumericToDouble(Text));
	}
	bool bNegative = false;
	if (!Text.empty() && (Text[0] == '-' || Text[0] == '+'))
	{
		bNegative = Text[0] == '-';
		Text.remove_prefix(1);
	}
	const std::optional<uint64> Magnitude = ParseDigits(Text);
	// "-0" is accepted as 0, but "-1" is refused.
	if (!Magnitude || (bNegative && *Magnitude != 0))
	{
		return std::nullopt;
	}
	return Magnitude;
}

std::optional<int64> DoubleToInt64(double Value)
{
	// NaN compares false with both bounds, so without this test it would slip through to the cast.
	if (!std::isfinite(Value))
	{
		return std::nullopt;
	}
	const double Rounded = std::round(Value);
	// 2^63 is exactly representable; every double below it converts.
	if (Rounded < -9223372036854775808.0 || Rounded >= 9223372036854775808.0)
	{
		return std::nullopt;
	}
	return static_cast<int64>(Rounded);
}

std::optional<uint64> DoubleToUInt64(double Value)
{
	if (!std::isfinite(Value))
	{
		return std::nullopt;
	}
	const double Rounded = std::round(Value);
	// The test follows rounding, so -0.4 becomes -0 and gives 0, while -0.5 becomes -1 and is
	// refused. The upper bound is 2^64, the first double too large.
	if (Rounded < 0.0 || Rounded >= 18446744073709551616.0)
	{
		return std::nullopt;
	}
	return static_cast<uint64>(Rounded);
}

std::string FormatDouble(double Value)
{
	char Buffer[64];
	// The longest shortest-form double takes 24 characters, so the buffer suffices. to_chars
	// writes no terminator, hence the end pointer.
	const std::to_chars_result Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
	return std::string(Buffer, Result.ptr);
}

std::string FormatJsonNumber(double Value)
{
	std::string Text = FormatDouble(Value);
	// Readers (ours among them) refuse integer literals that no 64-bit integer holds, so an integral double
	// beyond them keeps its exponent.
	if ((Value < -9223372036854775808.0 || Value >= 18446744073709551616.0) && Text.find_first_of(".eE") == std::string::npos)
	{
		// 2^64 comes out of FormatDouble as 18446744073709551616 and is rewritten here as
		// 1.8446744073709552e+19.
		char Buffer[64];
		const std::to_chars_result Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::scientific);
		Text.assign(Buffer, Result.ptr);
	}
	return Text;
}
} // namespace JsonText
