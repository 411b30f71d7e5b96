// Bone, socket and curve names compare ignoring ASCII case ("Hand" finds "hand"). Any thread.
#pragma once

#include "Misc/StringUtils.h"

#include <string>

namespace AnimationNames
{
// The form names are stored under in lookup tables.
inline std::string ToKey(const std::string& Name)
{
	return FStringUtils::ToLower(Name);
}

inline bool Equal(const std::string& A, const std::string& B)
{
	return FStringUtils::EqualsIgnoreCase(A, B);
}
} // namespace AnimationNames
