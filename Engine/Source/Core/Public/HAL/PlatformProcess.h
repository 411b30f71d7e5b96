// Process-level helpers under the names the game code uses: sleeping, yielding, the executable's location and pooled
// events. Any thread.
#pragma once

#include "CoreTypes.h"

#include <string>

class FEvent;

struct FPlatformProcess
{
	// Real sleep (a fake test clock does not shorten it). Zero or less yields.
	static void Sleep(float Seconds);
	static void SleepNoStats(float Seconds) { Sleep(Seconds); }
	static void YieldThread();
	// Full path of the running executable, and its directory ending with '/'.
	static std::string ExecutablePath();
	static std::string ExecutableDir();
	static uint32 GetCurrentProcessId();
	// Engine-style pooled events; here plain allocations, returned with ReturnSynchEventToPool.
	static FEvent* GetSynchEventFromPool(bool bIsManualReset = false);
	static void ReturnSynchEventToPool(FEvent* Event);
};
