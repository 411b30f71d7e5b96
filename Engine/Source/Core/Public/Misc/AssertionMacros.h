// check / verify / ensure, as the game code uses them: check aborts with a message (assertions stay on in every build
// unless BW_DISABLE_CHECKS), verify always evaluates, ensure logs the first failure of each site and returns the
// condition. None of them throws. Any thread.
#pragma once

#include "CoreTypes.h"
#include "Logging/LogMacros.h"

// fmt's range and std formatters declare members named check(); include them before the macro exists so a later
// include of them stays harmless.
#include <fmt/ranges.h>
#include <fmt/std.h>

#include <atomic>

struct FDebug
{
	[[noreturn]] static void AssertFailed(const char* Expr, const char* File, int32 Line, std::string_view Message = {});
	// Logs an ensure failure with a backtrace-free message; returns false so it can sit inside the condition.
	static bool EnsureFailed(const char* Expr, const char* File, int32 Line, std::string_view Message = {});
	// Number of ensure failures reported so far (tests).
	static int32 GetEnsureFailureCount();
	// Lets every ensure site report again (tests run the same sites repeatedly).
	static void ResetEnsureReportsForTesting();
	static int32 GetEnsureGeneration();
};

#if !defined(BW_DISABLE_CHECKS)
#define BW_DO_CHECK 1
#else
#define BW_DO_CHECK 0
#endif

#if BW_DO_CHECK
#define check(expr) \
	do \
	{ \
		if (!(expr)) [[unlikely]] \
		{ \
			FDebug::AssertFailed(#expr, __FILE__, __LINE__); \
		} \
	} while (false)
#define checkf(expr, Format, ...) \
	do \
	{ \
		if (!(expr)) [[unlikely]] \
		{ \
			FDebug::AssertFailed(#expr, __FILE__, __LINE__, ::BwLogPrivate::FormatLog(Format __VA_OPT__(, ) __VA_ARGS__)); \
		} \
	} while (false)
#define verify(expr) check(expr)
#define verifyf(expr, Format, ...) checkf(expr, Format __VA_OPT__(, ) __VA_ARGS__)
#define checkNoEntry() FDebug::AssertFailed("Enclosing block should never be called", __FILE__, __LINE__)
#define unimplemented() FDebug::AssertFailed("Unimplemented function called", __FILE__, __LINE__)
#else
#define check(expr) \
	do \
	{ \
	} while (false)
#define checkf(expr, Format, ...) \
	do \
	{ \
	} while (false)
#define verify(expr) \
	do \
	{ \
		(void)(expr); \
	} while (false)
#define verifyf(expr, Format, ...) \
	do \
	{ \
		(void)(expr); \
	} while (false)
#define checkNoEntry() \
	do \
	{ \
	} while (false)
#define unimplemented() \
	do \
	{ \
	} while (false)
#endif

#define checkSlow(expr) \
	do \
	{ \
	} while (false)
#define checkfSlow(expr, Format, ...) \
	do \
	{ \
	} while (false)

// Each ensure site reports only its first failure, so a per-frame condition cannot flood the log.
#define BW_ENSURE_IMPL(bAlways, expr, ...) \
	([&]() -> bool { \
		if ((expr)) [[likely]] \
		{ \
			return true; \
		} \
		static std::atomic<int32> ReportedGeneration{-1}; \
		const int32 Generation = FDebug::GetEnsureGeneration(); \
		if ((bAlways) || ReportedGeneration.exchange(Generation) != Generation) \
		{ \
			FDebug::EnsureFailed(#expr, __FILE__, __LINE__ __VA_OPT__(, ::BwLogPrivate::FormatLog(__VA_ARGS__))); \
		} \
		return false; \
	}())

#define ensure(expr) BW_ENSURE_IMPL(false, expr)
#define ensureMsgf(expr, ...) BW_ENSURE_IMPL(false, expr, __VA_ARGS__)
#define ensureAlways(expr) BW_ENSURE_IMPL(true, expr)
#define ensureAlwaysMsgf(expr, ...) BW_ENSURE_IMPL(true, expr, __VA_ARGS__)
