/*
 * Reports failed checks: an assertion is logged and handed to FatalExit, while an ensure is
 * counted, logged and answered with false so that its caller can carry on.
 */
#include "Misc/AssertionMacros.h"

#include <cstdio>

namespace
{
std::atomic<int32> GEnsureFailures{0};
// Counted apart from the failures: a reset raises this generation and leaves the failure count as
// it was.
std::atomic<int32> GEnsureGeneration{0};
} // namespace

void FDebug::AssertFailed(const char* Expr, const char* File, int32 Line, std::string_view Message)
{
	UE_LOG(LogCore, Error, "Assertion failed: %s [%s:%d] %s", Expr, File, Line, std::string(Message));
	FLogging::FatalExit();
}

bool FDebug::EnsureFailed(const char* Expr, const char* File, int32 Line, std::string_view Message)
{
	GEnsureFailures.fetch_add(1);
	UE_LOG(LogCore, Error, "Ensure condition failed: %s [%s:%d] %s", Expr, File, Line, std::string(Message));
	return false;
}

int32 FDebug::GetEnsureFailureCount()
{
	return GEnsureFailures.load();
}

void FDebug::ResetEnsureReportsForTesting()
{
	GEnsureGeneration.fetch_add(1);
}

int32 FDebug::GetEnsureGeneration()
{
	return GEnsureGeneration.load(std::memory_order_relaxed);
}
