// Names compared ignoring case, with the empty string and "None" both meaning no name.
// Pure functions; any thread.
#pragma once

#include "Misc/StringUtils.h"

#include <string_view>

namespace TroupeNames
{
inline bool IsNone(std::string_view Name)
{
	return Name.empty() || FStringUtils::EqualsIgnoreCase(Name, "None");
}

inline bool Equal(std::string_view A, std::string_view B)
{
	const bool bNoneA = IsNone(A);
	const bool bNoneB = IsNone(B);
	return (bNoneA || bNoneB) ? bNoneA == bNoneB : FStringUtils::EqualsIgnoreCase(A, B);
}
} // namespace TroupeNames
