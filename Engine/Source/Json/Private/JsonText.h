// Small total text helpers of the JSON module: the numeric-string rules of the soft number getters, and number formatting for the writer and the string getter. Any thread.
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace JsonText
{
// For text that passed FStringUtils::IsNumeric (a lone sign or '.' reads as 0).
double NumericToDouble(std::string_view Text);
// Integral numeric text read exactly; text with a '.' read through double and rounded half away from zero.
// Nothing when the value does not fit.
std::optional<int64> NumericToInt64(std::string_view Text);
std::optional<uint64> NumericToUInt64(std::string_view Text);

// Round half away from zero into the integer type's range, or nothing (NaN, infinities, out of range).
std::optional<int64> DoubleToInt64(double Value);
std::optional<uint64> DoubleToUInt64(double Value);

// Shortest text that reads back as the same double; integral values without a fraction ("5", "-0", "1e+20").
std::string FormatDouble(double Value);
// FormatDouble for the writer: integral values outside the 64-bit integers in exponent form ("-9.2e+19", not
// 20 digits), since an integer literal of that size is refused by readers.
std::string FormatJsonNumber(double Value);
} // namespace JsonText
