// FEvent: a signal one thread waits on and another triggers, auto-reset (one wait per trigger) or manual-reset
// (stays signalled until Reset), with a timed wait in real time. Any thread.
#pragma once

#include "CoreTypes.h"

#include <condition_variable>
#include <mutex>

enum class EEventMode : uint8
{
	AutoReset,
	ManualReset
};

// Auto-reset: a Trigger releases exactly one waiter (or the next Wait). Manual-reset: stays signalled until Reset.
// Waits use real time, never the replaceable test clock.
class FEvent
{
public:
	explicit FEvent(EEventMode InMode = EEventMode::AutoReset) : bManualReset(InMode == EEventMode::ManualReset) {}
	explicit FEvent(bool bInManualReset) : bManualReset(bInManualReset) {}
	FEvent(const FEvent&) = delete;
	FEvent& operator=(const FEvent&) = delete;

	void Trigger();
	void Reset();
	// Blocks until signalled.
	void Wait();
	// True when signalled within WaitTimeMs milliseconds (0 polls).
	bool Wait(uint32 WaitTimeMs);
	bool IsManualReset() const { return bManualReset; }

private:
	const bool bManualReset;
	std::mutex Mutex;
	std::condition_variable Condition;
	bool bTriggered = false; // guarded by Mutex
};
