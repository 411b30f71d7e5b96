#include "HeapTrimmer.h"

#include "HAL/PlatformMemory.h"
#include "HAL/PlatformTime.h"
#include "Tasks/SourceLocation.h"
#include "Tasks/Task.h"

FHeapTrimmer& FHeapTrimmer::Get()
{
	static FHeapTrimmer Instance;
	return Instance;
}

bool FHeapTrimmer::Trim()
{
	if (bRunning->exchange(true))
	{
		return false;
	}
	LastTrimSeconds = FPlatformTime::Seconds();
	// The trim walks the arenas under their locks, for milliseconds with a large heap: not on the game thread.
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[Running = bRunning] {
			FPlatformMemory::TrimFreeHeap();
			Running->store(false);
		},
		UE::Tasks::ETaskPriority::BackgroundLow);
	return true;
}

void FHeapTrimmer::Tick()
{
	const double Now = FPlatformTime::Seconds();
	if (LastTrimSeconds < 0.0)
	{
		LastTrimSeconds = Now;
		return;
	}
	if (Now - LastTrimSeconds >= TrimPeriodSeconds)
	{
		Trim();
	}
}
