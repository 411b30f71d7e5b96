/*
 * Supplies monotonic, UTC and per-thread CPU time, the first two of which can be switched to a
 * test clock. Readers check an atomic flag, and only when it is set do they take the shared lock
 * and call the installed function. FFakeClock installs itself when constructed and brings back the
 * real clock when destroyed.
 */
#include "HAL/PlatformTime.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace
{
using FSteadyClock = std::chrono::steady_clock;

// Captured on first use, which the static below makes happen while the library loads.
FSteadyClock::time_point StartTime()
{
	static const FSteadyClock::time_point Start = FSteadyClock::now();
	return Start;
}

uint64 RealNanosecondsSinceStart()
{
	return static_cast<uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(FSteadyClock::now() - StartTime()).count());
}

const FSteadyClock::time_point GStartAtLoad = StartTime();

// The flag keeps the real clock lock-free; the lock only matters while a test clock is installed.
std::atomic<bool> GClockReplaced{false};
std::shared_mutex GClockMutex;
std::function<uint64()> GClock; // guarded by GClockMutex
std::atomic<int64> GUtcAnchor{0}; // Unix ns at test-clock 0; used only while the clock is replaced

int64 RealUtcUnixNanoseconds()
{
	return static_cast<int64>(
		std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

uint64 NowNanoseconds()
{
	if (GClockReplaced.load(std::memory_order_acquire))
	{
		std::shared_lock Lock(GClockMutex);
		// The clock can be removed between the flag check and the lock, so an empty function falls
		// through to real time.
		if (GClock)
		{
			return GClock();
		}
	}
	return RealNanosecondsSinceStart();
}
} // namespace

double FPlatformTime::Seconds()
{
	return SecondsOffset + static_cast<double>(NowNanoseconds()) * 1e-9;
}

uint64 FPlatformTime::Cycles64()
{
	return NowNanoseconds();
}

uint32 FPlatformTime::Cycles()
{
	// Keeps the low 32 bits, so the value wraps about every 4.29 seconds.
	return static_cast<uint32>(NowNanoseconds());
}

void FPlatformTime::SetClockForTesting(std::function<uint64()> InNowNanoseconds)
{
	std::unique_lock Lock(GClockMutex);
	GClock = std::move(InNowNanoseconds);
	if (GClock)
	{
		// Makes UTC carry on from the real time at the swap: real 1000 and clock 300 store 700,
		// and 700 + 300 reads as 1000.
		GUtcAnchor.store(RealUtcUnixNanoseconds() - static_cast<int64>(GClock()));
	}
	// Set last, so a reader that sees the flag also finds the function and anchor in place.
	GClockReplaced.store(static_cast<bool>(GClock), std::memory_order_release);
}

int64 FPlatformTime::UtcUnixNanoseconds()
{
	if (GClockReplaced.load(std::memory_order_acquire))
	{
		std::shared_lock Lock(GClockMutex);
		if (GClock)
		{
			return GUtcAnchor.load() + static_cast<int64>(GClock());
		}
	}
	return RealUtcUnixNanoseconds();
}

void FPlatformTime::SetUtcAnchorForTesting(int64 UnixNanosecondsAtClockZero)
{
	GUtcAnchor.store(UnixNanosecondsAtClockZero);
}

bool FPlatformTime::IsClockReplaced()
{
	return GClockReplaced.load(std::memory_order_acquire);
}

FFakeClock::FFakeClock(uint64 StartNanoseconds) : Now(StartNanoseconds)
{
	// The lambda holds this object's address, so the object must not move while installed.
	FPlatformTime::SetClockForTesting([this]() { return Now.load(); });
}

FFakeClock::~FFakeClock()
{
	FPlatformTime::SetClockForTesting(nullptr);
}

void FFakeClock::Advance(double DeltaSeconds)
{
	if (DeltaSeconds > 0.0)
	{
		// Adding 0.5 rounds to the nearest nanosecond.
		Now.fetch_add(static_cast<uint64>(DeltaSeconds * 1e9 + 0.5));
	}
}

void FFakeClock::SetUtcUnixSeconds(int64 UnixSeconds)
{
	// Solves anchor + Now = target: with Now at 5 s, a target of 100 s stores 95 s.
	FPlatformTime::SetUtcAnchorForTesting(UnixSeconds * 1000000000ll - static_cast<int64>(Now.load()));
}

void FFakeClock::AdvanceNanoseconds(uint64 DeltaNanoseconds)
{
	Now.fetch_add(DeltaNanoseconds);
}

double FPlatformTime::ThreadCpuSeconds()
{
	timespec Now{};
	if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now) != 0)
	{
		return 0.0;
	}
	return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}
