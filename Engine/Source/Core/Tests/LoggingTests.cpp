/*
 * Checks the logging macros and the assertion macros that report through them. Most tests open an
 * FLogCapture, log through UE_LOG and then query the captured messages. Verbosity is decided by
 * category defaults, by runtime levels and by a compile-time cap. Those runtime levels and the
 * stderr switch are shared by the whole process, so the fixture sets and restores them around each
 * test. The death tests read stderr instead, since the failing process does not survive to be
 * queried.
 */
#include "Logging/LogMacros.h"
#include "Misc/AssertionMacros.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The second argument is the default level and the third the compile-time cap. This category
// starts at Warning but can be opened fully at run time.
DEFINE_LOG_CATEGORY_STATIC(LogCoreTestQuiet, Warning, All);
// The default asks for more than the cap allows, so Log is the most detailed level that gets
// through.
DEFINE_LOG_CATEGORY_STATIC(LogCoreTestCapped, VeryVerbose, Log);

namespace
{
class LoggingTest : public ::testing::Test
{
protected:
	void SetUp() override { FLogging::SetStderrEnabled(false); }
	void TearDown() override
	{
		// Levels outlive a test, so a leftover setting would change what later tests capture.
		FLogging::ResetVerbosity();
		FLogging::SetStderrEnabled(true);
	}
};

TEST_F(LoggingTest, FormatsPrintfStyleWithCategoryAndVerbosity)
{
	FLogCapture Capture;
	const std::string Who = "player";
	// A std::string can be passed to %s directly, without c_str().
	UE_LOG(LogTemp, Warning, "%s joined with %d items at %.1f", Who, 3, 2.5);
	UE_LOG(LogTemp, Log, "plain text without arguments %d%%");
	const std::vector<FLogMessage> Messages = Capture.GetMessages();
	ASSERT_EQ(Messages.size(), 2u);
	EXPECT_EQ(Messages[0].Category, "LogTemp");
	EXPECT_EQ(Messages[0].Verbosity, ELogVerbosity::Warning);
	EXPECT_EQ(Messages[0].Text, "player joined with 3 items at 2.5");
	// With no arguments the text is taken literally, not as a format.
	EXPECT_EQ(Messages[1].Text, "plain text without arguments %d%%");
	EXPECT_TRUE(Capture.Contains("joined", "LogTemp"));
	EXPECT_FALSE(Capture.Contains("joined", "LogOther"));
	EXPECT_EQ(Capture.CountAtOrAbove(ELogVerbosity::Warning), 1);
}

TEST_F(LoggingTest, StderrLineCarriesCategoryAndVerbosityOnly)
{
	// The fixture has switched stderr off, so it must be on before the capture begins.
	FLogging::SetStderrEnabled(true);
	::testing::internal::CaptureStderr();
	UE_LOG(LogTemp, Display, "value %d", 5);
	UE_LOG(LogTemp, Error, "broken");
	const std::string Output = ::testing::internal::GetCapturedStderr();
	EXPECT_EQ(Output, "LogTemp: Display: value 5\nLogTemp: Error: broken\n");
}

TEST_F(LoggingTest, FiltersByCategoryVerbosity)
{
	FLogCapture Capture;
	UE_LOG(LogCoreTestQuiet, Log, "hidden");
	UE_LOG(LogCoreTestQuiet, Warning, "shown");
	UE_LOG(LogTemp, Verbose, "hidden verbose");
	// Contains looks for a substring, so this covers both the hidden and the hidden verbose
	// message.
	EXPECT_FALSE(Capture.Contains("hidden"));
	EXPECT_TRUE(Capture.Contains("shown"));
	EXPECT_FALSE(UE_LOG_ACTIVE(LogTemp, Verbose));
	EXPECT_TRUE(UE_LOG_ACTIVE(LogTemp, Log));
}

TEST_F(LoggingTest, ArgumentsAreNotEvaluatedWhenSuppressed)
{
	int32 Calls = 0;
	// Counts its own calls, which shows that the level is tested before the arguments are
	// evaluated. Side effects in log arguments are therefore lost when the message is suppressed.
	const auto Expensive = [&Calls] {
		++Calls;
		return 1;
	};
	UE_LOG(LogCoreTestQuiet, Verbose, "%d", Expensive());
	EXPECT_EQ(Calls, 0);
	UE_LOG(LogCoreTestQuiet, Error, "%d", Expensive());
	EXPECT_EQ(Calls, 1);
}

TEST_F(LoggingTest, GlobalAndPerCategoryLevels)
{
	FLogCapture Capture;
	ASSERT_TRUE(FLogging::ApplyLogLevels("Error"));
	UE_LOG(LogTemp, Warning, "w1");
	UE_LOG(LogTemp, Error, "e1");
	// The bare level applies to all categories and the named entry overrides it for one, so v1
	// passes while w2 is still dropped.
	ASSERT_TRUE(FLogging::ApplyLogLevels("Error, LogCoreTestQuiet=VeryVerbose"));
	UE_LOG(LogCoreTestQuiet, Verbose, "v1");
	UE_LOG(LogTemp, Warning, "w2");
	// A category's compile-time cap wins over any runtime request.
	FLogging::SetGlobalVerbosity(ELogVerbosity::VeryVerbose);
	UE_LOG(LogCoreTestCapped, Verbose, "capped");
	UE_LOG(LogCoreTestCapped, Log, "at cap");
	// Puts back the defaults, under which a LogTemp warning is shown again.
	FLogging::ResetVerbosity();
	UE_LOG(LogTemp, Warning, "w3");

	EXPECT_FALSE(Capture.Contains("w1"));
	EXPECT_TRUE(Capture.Contains("e1"));
	EXPECT_TRUE(Capture.Contains("v1"));
	EXPECT_FALSE(Capture.Contains("w2"));
	EXPECT_FALSE(Capture.Contains("capped"));
	EXPECT_TRUE(Capture.Contains("at cap"));
	EXPECT_TRUE(Capture.Contains("w3"));
}

TEST_F(LoggingTest, LogLevelSpecRejectsUnknownLevels)
{
	// Rejected here are an unknown level, a category without a level and a level without a
	// category.
	EXPECT_FALSE(FLogging::ApplyLogLevels("Loud"));
	EXPECT_FALSE(FLogging::ApplyLogLevels("LogTemp="));
	EXPECT_FALSE(FLogging::ApplyLogLevels("=Log"));
	EXPECT_TRUE(FLogging::ApplyLogLevels(""));
	EXPECT_EQ(ParseLogVerbosity("veryverbose"), ELogVerbosity::VeryVerbose);
	EXPECT_EQ(ParseLogVerbosity("Display"), ELogVerbosity::Display);
	EXPECT_FALSE(ParseLogVerbosity("nope").has_value());
}

TEST_F(LoggingTest, BadFormatDoesNotThrow)
{
	FLogCapture Capture;
	// Two conversions but one argument: the error is reported as log text, so a bad format cannot
	// bring down the caller.
	UE_LOG(LogTemp, Log, "%d and %d", 1);
	EXPECT_TRUE(Capture.Contains("log format error"));
}

TEST_F(LoggingTest, ConcurrentLoggingKeepsEveryMessageWhole)
{
	FLogCapture Capture;
	constexpr int32 Threads = 4;
	constexpr int32 PerThread = 200;
	std::vector<std::thread> Workers;
	for (int32 T = 0; T < Threads; ++T)
	{
		// T is captured by value because the loop changes it while the thread runs.
		Workers.emplace_back([T] {
			for (int32 I = 0; I < PerThread; ++I)
			{
				UE_LOG(LogTemp, Log, "thread %d message %d end", T, I);
			}
		});
	}
	for (std::thread& Worker : Workers)
	{
		Worker.join();
	}
	EXPECT_EQ(Capture.Count("end"), Threads * PerThread);
	EXPECT_EQ(Capture.Count("thread 3 message 199 end"), 1);
}

TEST_F(LoggingTest, EnsureLogsOnceAndReturnsCondition)
{
	FDebug::ResetEnsureReportsForTesting();
	FLogCapture Capture;
	// The failure count belongs to the process, so the test compares against its starting value.
	const int32 Before = FDebug::GetEnsureFailureCount();
	int32 Failures = 0;
	for (int32 I = 0; I < 5; ++I)
	{
		// All five failures return false, but this one call site reports and counts just the
		// first.
		if (!ensure(I < 0))
		{
			++Failures;
		}
	}
	EXPECT_EQ(Failures, 5);
	EXPECT_EQ(Capture.Count("Ensure condition failed: I < 0"), 1);
	EXPECT_EQ(FDebug::GetEnsureFailureCount(), Before + 1);
	EXPECT_TRUE(ensure(true));
	EXPECT_FALSE(ensureMsgf(false, "value was %d", 7));
	EXPECT_TRUE(Capture.Contains("value was 7"));
	for (int32 I = 0; I < 2; ++I)
	{
		ensureAlways(false);
	}
	// One report comes from ensureMsgf above and two from ensureAlways, which reports every time.
	EXPECT_EQ(Capture.Count("Ensure condition failed: false"), 3);
}

using AssertionDeathTest = LoggingTest;

TEST_F(AssertionDeathTest, CheckAbortsWithTheExpression)
{
	// In this style the child process runs the test again from its start instead of continuing
	// from a fork, which suits a program that has used threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// EXPECT_DEATH matches its pattern against the child's stderr, so log output must reach it.
	FLogging::SetStderrEnabled(true);
	const int32 Value = 3;
	EXPECT_DEATH(check(Value == 4), "Assertion failed: Value == 4");
	EXPECT_DEATH(checkf(Value < 0, "value %d is positive", Value), "value 3 is positive");
	EXPECT_DEATH(UE_LOG(LogTemp, Fatal, "fatal %s", "stop"), "fatal stop");
	check(Value == 3);
	int32 Evaluated = 0;
	// The expression inside verify must run exactly once, side effect included.
	verify(++Evaluated == 1);
	EXPECT_EQ(Evaluated, 1);
}
} // namespace
