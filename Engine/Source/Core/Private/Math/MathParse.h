// Reads "Label=Number" pairs out of the ToString forms of the math types (InitFromString).
#pragma once

#include <string_view>

namespace BwMathPrivate
{
// Finds Label immediately followed by '=' (not preceded by a letter or digit, case-insensitive) and parses the
// number after it. False when absent or not a number.
bool ParseLabeledNumber(std::string_view Text, std::string_view Label, double& OutValue);
} // namespace BwMathPrivate
