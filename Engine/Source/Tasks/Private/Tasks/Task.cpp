/*
 * Implements the life of a task, from Pending through Running to Completed, and the ways to wait
 * for it. TryExecute claims the task atomically, runs the body under its debug name and then
 * signals completion. Both Wait overloads return at once for a finished task, may run a pending
 * one inline on a worker, and otherwise sleep on CompletionSignal.
 */
#include "Tasks/Task.h"

#include "Tasks/Scheduler.h"

#include <chrono>

namespace UE::Tasks
{
const char* LexToString(ETaskPriority Priority)
{
	switch (Priority)
	{
	case ETaskPriority::High: return "High";
	case ETaskPriority::Normal: return "Normal";
	case ETaskPriority::BackgroundHigh: return "BackgroundHigh";
	case ETaskPriority::BackgroundNormal: return "BackgroundNormal";
	case ETaskPriority::BackgroundLow: return "BackgroundLow";
	default: return "Unknown";
	}
}

namespace Private
{
// The priority later indexes the scheduler's queue array, so Count or anything above it is
// replaced by Normal.
FTaskState::FTaskState(std::string_view InDebugName, ETaskPriority InPriority, ETaskFlags InFlags)
	: DebugName(InDebugName), Priority(InPriority < ETaskPriority::Count ? InPriority : ETaskPriority::Normal), Flags(InFlags)
{
}

FTaskState::~FTaskState() = default;

bool FTaskState::TryExecute()
{
	EState Expected = EState::Pending;
	// Only one caller can swap Pending for Running; the others get false, whether the task is
	// still running or already completed.
	if (!State.compare_exchange_strong(Expected, EState::Running, std::memory_order_acq_rel))
	{
		return false;
	}
	{
		FScheduler::FScopedTaskName Name(&DebugName);
		ExecuteBody();
	}
	MarkCompleted();
	return true;
}

void FTaskState::MarkCompleted()
{
	{
		// The store needs the mutex: otherwise it could fall between a waiter's check and its
		// sleep, and the notification would be lost.
		std::lock_guard Lock(CompletionMutex);
		State.store(EState::Completed, std::memory_order_release);
	}
	CompletionSignal.notify_all();
}

void FTaskState::Wait()
{
	if (IsCompleted())
	{
		return;
	}
	// Taking the task back keeps a worker that waits from tying up the pool; long-running bodies keep
	// their own thread.
	if (FScheduler::IsWorkerThread() && !EnumHasAnyFlags(Flags, ETaskFlags::LongRunning) && TryExecute())
	{
		return;
	}
	std::unique_lock Lock(CompletionMutex);
	CompletionSignal.wait(Lock, [this]() { return IsCompleted(); });
}

bool FTaskState::Wait(double TimeoutSeconds)
{
	if (IsCompleted())
	{
		return true;
	}
	// TimeoutSeconds limits just the sleep below; a body taken back here runs to its end and
	// yields true.
	if (FScheduler::IsWorkerThread() && !EnumHasAnyFlags(Flags, ETaskFlags::LongRunning) && TryExecute())
	{
		return true;
	}
	std::unique_lock Lock(CompletionMutex);
	return CompletionSignal.wait_for(Lock, ClampTimeout(TimeoutSeconds), [this]() { return IsCompleted(); });
}

void Schedule(std::shared_ptr<FTaskState> Task)
{
	FScheduler::Get().Schedule(std::move(Task));
}
} // namespace Private

const std::string& FTask::GetDebugName() const
{
	// Static, so the reference returned for an empty handle stays valid after the call.
	static const std::string Empty;
	return State ? State->GetDebugName() : Empty;
}

int32 GetNumWorkerThreads()
{
	return Private::FScheduler::Get().GetNumWorkers();
}

bool WaitUntilIdle(double TimeoutSeconds)
{
	return Private::FScheduler::Get().WaitUntilIdle(TimeoutSeconds);
}

std::string GetCurrentTaskDebugName()
{
	const std::string* Name = Private::FScheduler::GetCurrentTaskName();
	return Name ? *Name : std::string();
}

bool IsInWorkerThread()
{
	return Private::FScheduler::IsWorkerThread();
}
} // namespace UE::Tasks
