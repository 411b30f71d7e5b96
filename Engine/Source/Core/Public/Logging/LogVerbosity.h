// Verbosity levels of the logging system, ordered from most to least severe. Shared by LogMacros.h and callers that
// parse a level from the command line.
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <string_view>

namespace ELogVerbosity
{
enum Type : uint8
{
	NoLogging = 0,
	Fatal,
	Error,
	Warning,
	Display,
	Log,
	Verbose,
	VeryVerbose,
	All = VeryVerbose,
	NumVerbosity
};
} // namespace ELogVerbosity

// "Warning" / "warning" / "VeryVerbose" -> level; empty optional for anything else.
std::optional<ELogVerbosity::Type> ParseLogVerbosity(std::string_view Text);
const char* ToString(ELogVerbosity::Type Verbosity);
