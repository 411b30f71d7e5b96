// The worker pool behind UE::Tasks::Launch: one queue per priority under one lock, workers that always take the
// oldest task of the highest non-empty priority, and a thread of its own for every long-running task. A process
// singleton that lives until the process ends (its threads may still be parked when statics are destroyed).
#pragma once

#include "CoreTypes.h"
#include "Tasks/Task.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace UE::Tasks::Private
{
class FScheduler
{
public:
	static FScheduler& Get();

	void Schedule(std::shared_ptr<FTaskState> Task);
	int32 GetNumWorkers() const { return NumWorkers; }
	bool WaitUntilIdle(double TimeoutSeconds);

	// The running task's name on this thread (pool, long-running or game-thread task), or null.
	static const std::string* GetCurrentTaskName();
	// Installs Name as the current task's name for the life of the scope.
	class FScopedTaskName
	{
	public:
		explicit FScopedTaskName(const std::string* Name);
		~FScopedTaskName();

	private:
		const std::string* Previous;
	};
	static bool IsWorkerThread();

private:
	FScheduler();
	void StartWorkers();
	void WorkerLoop(int32 WorkerIndex);
	void RunLongRunning(std::shared_ptr<FTaskState> Task);
	bool IsIdleLocked() const;

	const int32 NumWorkers;
	std::once_flag WorkersStarted;

	mutable std::mutex Mutex;
	std::condition_variable WorkAvailable; // signalled on every push; waits on Mutex
	std::condition_variable IdleSignal; // signalled whenever the system may have become idle
	std::deque<std::shared_ptr<FTaskState>> Queues[static_cast<int32>(ETaskPriority::Count)]; // guarded by Mutex
	int32 NumQueued = 0; // guarded by Mutex
	int32 NumRunning = 0; // pool tasks being run; guarded by Mutex
	int32 NumLongRunning = 0; // long-running threads alive; guarded by Mutex
};

// A wait length that the clocks can add to now without overflow: negative and NaN give 0, huge values a year.
std::chrono::nanoseconds ClampTimeout(double TimeoutSeconds);

// Names a thread for debuggers and ps (the kernel keeps 15 bytes).
void SetCurrentThreadName(const std::string& Name);
} // namespace UE::Tasks::Private
