/*
 * Runs tasks on detached threads: pool workers share the priority queues, while each long-running
 * task gets its own thread. Schedule counts a task under Mutex before any thread can run it, and
 * the executing thread lowers its count once the task is finished and released. WaitUntilIdle
 * relies on those three counters alone. Thread-local variables record the current task's name and
 * whether the thread is a worker.
 */
#include "Tasks/Scheduler.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace UE::Tasks::Private
{
namespace
{
thread_local const std::string* GCurrentTaskName = nullptr;
thread_local bool GIsWorkerThread = false;

int32 ComputeNumWorkers()
{
	const int32 Cores = static_cast<int32>(std::thread::hardware_concurrency());
	// hardware_concurrency may return 0 when the count is unknown, giving max(2, -1) = 2; eight
	// cores give 7.
	return std::max(2, Cores - 1);
}
} // namespace

FScheduler& FScheduler::Get()
{
	// Never destroyed: detached workers and long-running threads may still touch it while statics go away.
	static FScheduler* Instance = new FScheduler();
	return *Instance;
}

FScheduler::FScheduler() : NumWorkers(ComputeNumWorkers()) {}

void FScheduler::StartWorkers()
{
	for (int32 Index = 0; Index < NumWorkers; ++Index)
	{
		std::thread([this, Index]() { WorkerLoop(Index); }).detach();
	}
}

void FScheduler::Schedule(std::shared_ptr<FTaskState> Task)
{
	if (EnumHasAnyFlags(Task->GetFlags(), ETaskFlags::LongRunning))
	{
		{
			std::lock_guard Lock(Mutex);
			// Counted before the thread exists, so a WaitUntilIdle straight after Schedule already
			// sees the task.
			++NumLongRunning;
		}
		std::thread([this, Task = std::move(Task)]() mutable { RunLongRunning(std::move(Task)); }).detach();
		return;
	}

	// The pool starts with the first task that needs it; long-running tasks return above without
	// creating workers.
	std::call_once(WorkersStarted, [this]() { StartWorkers(); });
	{
		std::lock_guard Lock(Mutex);
		Queues[static_cast<int32>(Task->GetPriority())].push_back(std::move(Task));
		++NumQueued;
	}
	WorkAvailable.notify_one();
}

void FScheduler::WorkerLoop(int32 WorkerIndex)
{
	GIsWorkerThread = true;
	SetCurrentThreadName("TaskWorker " + std::to_string(WorkerIndex));
	for (;;)
	{
		std::shared_ptr<FTaskState> Task;
		{
			std::unique_lock Lock(Mutex);
			WorkAvailable.wait(Lock, [this]() { return NumQueued > 0; });
			for (auto& Queue : Queues)
			{
				if (!Queue.empty())
				{
					Task = std::move(Queue.front());
					Queue.pop_front();
					break;
				}
			}
			--NumQueued;
			// Both counters change under the same lock as the pop, so a task is never missing from
			// both and idle is not reported early.
			++NumRunning;
		}

		// A waiter may have taken the task back and run it already; then this is a no-op.
		Task->TryExecute();
		// Drops the worker's reference before NumRunning falls, so any destruction it triggers
		// still counts as busy time.
		Task.reset();

		bool bIdle = false;
		{
			std::lock_guard Lock(Mutex);
			--NumRunning;
			bIdle = IsIdleLocked();
		}
		if (bIdle)
		{
			IdleSignal.notify_all();
		}
	}
}

void FScheduler::RunLongRunning(std::shared_ptr<FTaskState> Task)
{
	SetCurrentThreadName(Task->GetDebugName());
	Task->TryExecute();
	Task.reset();
	bool bIdle = false;
	{
		std::lock_guard Lock(Mutex);
		--NumLongRunning;
		bIdle = IsIdleLocked();
	}
	if (bIdle)
	{
		IdleSignal.notify_all();
	}
}

bool FScheduler::IsIdleLocked() const
{
	return NumQueued == 0 && NumRunning == 0 && NumLongRunning == 0;
}

bool FScheduler::WaitUntilIdle(double TimeoutSeconds)
{
	std::unique_lock Lock(Mutex);
	return IdleSignal.wait_for(Lock, ClampTimeout(TimeoutSeconds), [this]() { return IsIdleLocked(); });
}

const std::string* FScheduler::GetCurrentTaskName()
{
	return GCurrentTaskName;
}

// Scopes nest when a waiting worker runs another task inline, so the outer name is saved and put
// back.
FScheduler::FScopedTaskName::FScopedTaskName(const std::string* Name) : Previous(GCurrentTaskName)
{
	GCurrentTaskName = Name;
}

FScheduler::FScopedTaskName::~FScopedTaskName()
{
	GCurrentTaskName = Previous;
}

bool FScheduler::IsWorkerThread()
{
	return GIsWorkerThread;
}

std::chrono::nanoseconds ClampTimeout(double TimeoutSeconds)
{
	constexpr double MaxSeconds = 365.0 * 24.0 * 3600.0;
	// Written as a negation because every comparison with NaN is false, which sends NaN down this
	// branch too.
	if (!(TimeoutSeconds > 0.0))
	{
		return std::chrono::nanoseconds(0);
	}
	// 0.0015 s becomes 1,500,000 ns. The one-year cap is about 3.15e16 ns, well within int64.
	return std::chrono::nanoseconds(static_cast<int64>(std::min(TimeoutSeconds, MaxSeconds) * 1e9));
}

void SetCurrentThreadName(const std::string& Name)
{
	// pthread_setname_np rejects longer names instead of shortening them, so the cut is made here.
	const std::string Short = Name.substr(0, 15);
	pthread_setname_np(pthread_self(), Short.c_str());
}
} // namespace UE::Tasks::Private
