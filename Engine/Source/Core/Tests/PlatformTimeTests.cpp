#include "HAL/CriticalSection.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
TEST(PlatformTime, RealClockStartsAtOffsetAndIsMonotonic)
{
	ASSERT_FALSE(FPlatformTime::IsClockReplaced());
	const double First = FPlatformTime::Seconds();
	EXPECT_GE(First, FPlatformTime::SecondsOffset);
	// The process has not run for a day.
	EXPECT_LT(First, FPlatformTime::SecondsOffset + 86400.0);
	uint64 Previous = FPlatformTime::Cycles64();
	for (int32 I = 0; I < 1000; ++I)
	{
		const uint64 Now = FPlatformTime::Cycles64();
		ASSERT_GE(Now, Previous);
		Previous = Now;
	}
	EXPECT_GE(FPlatformTime::Seconds(), First);
	EXPECT_DOUBLE_EQ(FPlatformTime::ToSeconds64(1500000000), 1.5);
	EXPECT_DOUBLE_EQ(FPlatformTime::ToMilliseconds64(2500000), 2.5);
}

TEST(PlatformTime, FakeClockDrivesSecondsCyclesAndUtc)
{
	{
		FFakeClock Clock;
		EXPECT_TRUE(FPlatformTime::IsClockReplaced());
		EXPECT_DOUBLE_EQ(FPlatformTime::Seconds(), 16777216.0);
		EXPECT_EQ(FPlatformTime::Cycles64(), 0u);
		Clock.Advance(0.25);
		EXPECT_DOUBLE_EQ(FPlatformTime::Seconds(), 16777216.25);
		EXPECT_EQ(FPlatformTime::Cycles64(), 250000000u);
		Clock.AdvanceNanoseconds(1);
		EXPECT_EQ(FPlatformTime::Cycles64(), 250000001u);
		EXPECT_EQ(FPlatformTime::Cycles(), 250000001u);
		// Going backwards is not possible through Advance.
		Clock.Advance(-5.0);
		EXPECT_EQ(FPlatformTime::Cycles64(), 250000001u);

		Clock.SetUtcUnixSeconds(1700000000);
		EXPECT_EQ(FDateTime::UtcNow().ToUnixTimestamp(), 1700000000);
		Clock.Advance(90.0);
		EXPECT_EQ(FDateTime::UtcNow().ToUnixTimestamp(), 1700000090);
	}
	EXPECT_FALSE(FPlatformTime::IsClockReplaced());
	EXPECT_GT(FPlatformTime::Seconds(), FPlatformTime::SecondsOffset);
	// Back on the wall clock: within a day of the fake's sample is plainly not required, just a sane present.
	EXPECT_GT(FDateTime::UtcNow().ToUnixTimestamp(), 1600000000);
}

TEST(PlatformTime, CustomClockFunction)
{
	std::atomic<uint64> Now{5000000000};
	FPlatformTime::SetClockForTesting([&Now] { return Now.load(); });
	EXPECT_DOUBLE_EQ(FPlatformTime::Seconds(), 16777216.0 + 5.0);
	Now = 7000000000;
	EXPECT_DOUBLE_EQ(FPlatformTime::Seconds(), 16777216.0 + 7.0);
	FPlatformTime::SetClockForTesting(nullptr);
	EXPECT_FALSE(FPlatformTime::IsClockReplaced());
}

TEST(PlatformTime, ClockCanBeSwappedWhileOtherThreadsRead)
{
	std::atomic<bool> bStop{false};
	std::atomic<int32> Started{0};
	std::vector<std::thread> Readers;
	for (int32 T = 0; T < 3; ++T)
	{
		Readers.emplace_back([&bStop, &Started] {
			++Started;
			double Sum = 0;
			do
			{
				Sum += FPlatformTime::Seconds();
				Sum += static_cast<double>(FDateTime::UtcNow().GetTicks() & 1);
			} while (!bStop.load());
			EXPECT_GE(Sum, FPlatformTime::SecondsOffset);
		});
	}
	while (Started.load() < 3)
	{
		std::this_thread::yield();
	}
	for (int32 Round = 0; Round < 200; ++Round)
	{
		FFakeClock Clock(static_cast<uint64>(Round) * 1000);
		Clock.Advance(0.001);
	}
	bStop = true;
	for (std::thread& Reader : Readers)
	{
		Reader.join();
	}
	EXPECT_FALSE(FPlatformTime::IsClockReplaced());
}

TEST(PlatformTime, ThreadCpuSecondsCountWorkNotWaiting)
{
	// A fake clock must not move it: it reads the thread's own CPU clock.
	FFakeClock Fake;
	const double BeforeSleep = FPlatformTime::ThreadCpuSeconds();
	Fake.Advance(10.0);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	const double Slept = FPlatformTime::ThreadCpuSeconds() - BeforeSleep;
	EXPECT_GE(Slept, 0.0);
	EXPECT_LT(Slept, 0.1) << "a sleeping thread used CPU time, or the clock followed the fake one";
	// Work for half a second of wall time: the thread's CPU time grows by about as much (never by more), however
	// busy the machine is otherwise. A clock that stands still fails here instead of looping for ever.
	const auto WallStart = std::chrono::steady_clock::now();
	const double BeforeWork = FPlatformTime::ThreadCpuSeconds();
	volatile uint64 Sum = 0;
	while (std::chrono::steady_clock::now() - WallStart < std::chrono::milliseconds(500))
	{
		Sum = Sum + 1;
	}
	const double Worked = FPlatformTime::ThreadCpuSeconds() - BeforeWork;
	const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
	EXPECT_GT(Sum, 0u);
	EXPECT_GE(Worked, 0.05) << "half a second of work counted as almost none";
	EXPECT_LE(Worked, Wall + 0.01);
}

TEST(PlatformProcess, SleepAndExecutablePath)
{
	const uint64 Before = FPlatformTime::Cycles64();
	FPlatformProcess::Sleep(0.01f);
	EXPECT_GE(FPlatformTime::Cycles64() - Before, 10000000u);
	FPlatformProcess::Sleep(0.0f);
	FPlatformProcess::Sleep(-1.0f);
	EXPECT_FALSE(FPlatformProcess::ExecutablePath().empty());
	const std::string Dir = FPlatformProcess::ExecutableDir();
	ASSERT_FALSE(Dir.empty());
	EXPECT_EQ(Dir.back(), '/');
	EXPECT_EQ(FPlatformProcess::ExecutablePath().rfind(Dir, 0), 0u);
}
} // namespace
