// Process clock: FPlatformTime::Seconds() (16777216 + seconds since start, so code that keeps time in a float
// shows its precision loss from the start, not after hours of running) and a monotonic nanosecond counter, both read
// from one source that tests replace (FFakeClock). Any thread.
#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformProcess.h"

#include <atomic>
#include <functional>
#include <string>

struct FPlatformTime
{
	// Seconds() at the clock's origin.
	static constexpr double SecondsOffset = 16777216.0;

	static double Seconds();
	// Monotonic nanoseconds of the active source (one cycle is one nanosecond).
	static uint64 Cycles64();
	// Low 32 bits of Cycles64(); wraps, use only for short differences.
	static uint32 Cycles();
	static uint64 MonotonicNanoseconds() { return Cycles64(); }
	static double GetSecondsPerCycle() { return 1e-9; }
	static double GetSecondsPerCycle64() { return 1e-9; }
	static double ToSeconds(uint32 CycleDelta) { return CycleDelta * 1e-9; }
	static double ToSeconds64(uint64 CycleDelta) { return static_cast<double>(CycleDelta) * 1e-9; }
	static double ToMilliseconds(uint32 CycleDelta) { return CycleDelta * 1e-6; }
	static double ToMilliseconds64(uint64 CycleDelta) { return static_cast<double>(CycleDelta) * 1e-6; }

	// Replace the clock: NowNanoseconds returns monotonic nanoseconds; Seconds() reads SecondsOffset at 0.
	// An empty function restores the real clock. Safe while other threads read the clock.
	static void SetClockForTesting(std::function<uint64()> NowNanoseconds);
	static bool IsClockReplaced();

	// Wall-clock time in nanoseconds since the Unix epoch (FDateTime::UtcNow reads it). With a test clock installed
	// it moves with that clock: the anchor is the real wall time when the clock was installed, or what
	// SetUtcAnchorForTesting sets.
	static int64 UtcUnixNanoseconds();
	// Wall time the test clock's 0 ns stands for.
	static void SetUtcAnchorForTesting(int64 UnixNanosecondsAtClockZero);

	// CPU seconds the calling thread has used since it started (real, never the test clock): a thread's own work,
	// without the time it spent waiting.
	static double ThreadCpuSeconds();
};

// A clock tests move by hand. Installs itself on construction and restores the real clock on destruction.
// Now() starts at StartNanoseconds (default 0, so Seconds() == 16777216 until the first Advance).
class FFakeClock
{
public:
	explicit FFakeClock(uint64 StartNanoseconds = 0);
	~FFakeClock();
	FFakeClock(const FFakeClock&) = delete;
	FFakeClock& operator=(const FFakeClock&) = delete;

	void Advance(double DeltaSeconds);
	void AdvanceNanoseconds(uint64 DeltaNanoseconds);
	void SetNanoseconds(uint64 Nanoseconds) { Now.store(Nanoseconds); }
	uint64 GetNanoseconds() const { return Now.load(); }
	double GetSeconds() const { return FPlatformTime::SecondsOffset + static_cast<double>(Now.load()) * 1e-9; }
	// Makes FDateTime::UtcNow() read UnixSeconds at the current fake time.
	void SetUtcUnixSeconds(int64 UnixSeconds);

private:
	std::atomic<uint64> Now;
};
