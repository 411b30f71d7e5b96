/*
 * Collects callables from any thread in a mutex-guarded FIFO and runs them on the one thread whose
 * id is recorded as the game thread. Push appends an entry and wakes WaitForPending;
 * ProcessPending takes entries out one at a time, so no task runs with the lock held. Static
 * initialisation records the loading thread as the game thread, and AttachToGameThread can replace
 * it later. The FTaskGraphInterface methods and IsInGameThread keep no state of their own and
 * forward to the single queue.
 */
#include "Async/GameThreadQueue.h"

#include "Async/TaskGraphInterfaces.h"
#include "Misc/AssertionMacros.h"
#include "Tasks/Scheduler.h"

namespace UE::Tasks::Private
{
FGameThreadQueue& FGameThreadQueue::Get()
{
	// Built on first use, so the static initialiser further down can call Get while the library is
	// still loading.
	static FGameThreadQueue* Instance = new FGameThreadQueue();
	return *Instance;
}

void FGameThreadQueue::Push(std::string DebugName, FTaskFunction Function)
{
	// An empty function is dropped without waking anyone, which lets ProcessPending call each
	// entry unchecked.
	if (!Function)
	{
		return;
	}
	{
		std::lock_guard Lock(Mutex);
		Entries.push_back(FEntry{std::move(DebugName), std::move(Function)});
	}
	Pushed.notify_all();
}

int32 FGameThreadQueue::ProcessPending()
{
	checkf(IsGameThread(), "game-thread tasks pumped from another thread");
	size_t Budget = 0;
	{
		std::lock_guard Lock(Mutex);
		// The budget is fixed before anything runs. With three entries queued, if the first pushes
		// a fourth, this call still runs three and leaves the fourth for the next one.
		Budget = Entries.size();
	}
	int32 Ran = 0;
	for (; Budget > 0; --Budget)
	{
		FEntry Entry;
		{
			std::lock_guard Lock(Mutex);
			// A task may have discarded the rest.
			if (Entries.empty())
			{
				break;
			}
			Entry = std::move(Entries.front());
			Entries.pop_front();
		}
		{
			// Name keeps a pointer into Entry, so Entry has to outlive this scope.
			FScheduler::FScopedTaskName Name(&Entry.DebugName);
			Entry.Function();
			// Captures are released inside the task's scope, still on the game thread.
			Entry.Function.Reset();
		}
		++Ran;
	}
	return Ran;
}

int32 FGameThreadQueue::DiscardPending()
{
	std::deque<FEntry> Dropped;
	{
		std::lock_guard Lock(Mutex);
		// The swap empties the queue in one step, so a concurrent Push lands either in Dropped or
		// in the fresh queue.
		Dropped.swap(Entries);
	}
	// Destroyed outside the lock: a capture's destructor may queue again.
	const int32 Count = static_cast<int32>(Dropped.size());
	Dropped.clear();
	return Count;
}

int32 FGameThreadQueue::GetNumPending() const
{
	std::lock_guard Lock(Mutex);
	return static_cast<int32>(Entries.size());
}

bool FGameThreadQueue::WaitForPending(double TimeoutSeconds) const
{
	std::unique_lock Lock(Mutex);
	// The predicate covers entries queued before the wait as well as spurious wakeups. Nothing is
	// removed; the result only says whether an entry was there at that moment.
	return Pushed.wait_for(Lock, ClampTimeout(TimeoutSeconds), [this]() { return !Entries.empty(); });
}

namespace
{
// The thread that loads the library (the process's main thread) is the game thread until the engine loop says
// otherwise.
const bool GGameThreadDefaulted = []() {
	FGameThreadQueue::Get().SetGameThread(std::this_thread::get_id());
	return true;
}();
} // namespace

ETaskPriority ToTaskPriority(ENamedThreads::Type Thread)
{
	switch (Thread)
	{
	case ENamedThreads::AnyHiPriThreadNormalTask:
	case ENamedThreads::AnyHiPriThreadHiPriTask: return ETaskPriority::High;
	case ENamedThreads::AnyBackgroundHiPriTask: return ETaskPriority::BackgroundHigh;
	case ENamedThreads::AnyBackgroundThreadNormalTask: return ETaskPriority::BackgroundNormal;
	// AnyThread and both AnyNormalThread values end up here, the HiPri one included.
	default: return ETaskPriority::Normal;
	}
}

std::string FormatSourceLocation(const FCallSite& Location)
{
	return std::string(StripSourceDirectory(Location.File)) + ":" + std::to_string(Location.Line);
}

void EnqueueGameThreadTask(std::string DebugName, FTaskFunction Function)
{
	FGameThreadQueue::Get().Push(std::move(DebugName), std::move(Function));
}
} // namespace UE::Tasks::Private

using UE::Tasks::Private::FGameThreadQueue;

FTaskGraphInterface& FTaskGraphInterface::Get()
{
	static FTaskGraphInterface Instance;
	return Instance;
}

void FTaskGraphInterface::AttachToGameThread()
{
	FGameThreadQueue::Get().SetGameThread(std::this_thread::get_id());
}

bool FTaskGraphInterface::IsGameThread() const
{
	return FGameThreadQueue::Get().IsGameThread();
}

int32 FTaskGraphInterface::ProcessGameThreadTasks()
{
	return FGameThreadQueue::Get().ProcessPending();
}

int32 FTaskGraphInterface::DiscardPendingGameThreadTasks()
{
	return FGameThreadQueue::Get().DiscardPending();
}

int32 FTaskGraphInterface::GetNumPendingGameThreadTasks() const
{
	return FGameThreadQueue::Get().GetNumPending();
}

bool FTaskGraphInterface::WaitForGameThreadTasks(double TimeoutSeconds) const
{
	return FGameThreadQueue::Get().WaitForPending(TimeoutSeconds);
}

bool IsInGameThread()
{
	return FGameThreadQueue::Get().IsGameThread();
}
