// Shared by the fuzz targets: a quiet log and a failure that libFuzzer reports as a crash (with the input saved),
// used when a parser's own promise (a round trip, a bound) does not hold. One include per target.
#pragma once

#include "Logging/LogMacros.h"

#include <cstdio>
#include <cstdlib>

inline void FuzzQuietLogs()
{
	FLogging::SetStderrEnabled(false);
}

#define FUZZ_CHECK(Condition) \
	do \
	{ \
		if (!(Condition)) \
		{ \
			std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #Condition); \
			std::abort(); \
		} \
	} while (0)
