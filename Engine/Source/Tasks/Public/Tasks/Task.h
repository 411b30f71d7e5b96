// Task launch on the worker pool: UE::Tasks::Launch(UE_SOURCE_LOCATION, Body, Priority, Flags) returns a handle
// to wait on or poll. Workers run higher priorities first; LongRunning tasks (loops that sleep) get a thread of
// their own so they never hold a worker. Any thread may launch, wait and poll.
#pragma once

#include "CoreTypes.h"
#include "Tasks/SourceLocation.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace UE::Tasks
{
// Highest first. Workers always take the oldest task of the highest non-empty priority.
enum class ETaskPriority : uint8
{
	High,
	Normal,
	BackgroundHigh,
	BackgroundNormal,
	BackgroundLow,
	Count
};

enum class ETaskFlags : uint32
{
	None = 0,
	// Runs on a thread of its own, named after the debug name; for bodies that loop or sleep.
	LongRunning = 1u << 0,
};

constexpr ETaskFlags operator|(ETaskFlags A, ETaskFlags B)
{
	return static_cast<ETaskFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}
constexpr bool EnumHasAnyFlags(ETaskFlags Flags, ETaskFlags Contains)
{
	return (static_cast<uint32>(Flags) & static_cast<uint32>(Contains)) != 0;
}

const char* LexToString(ETaskPriority Priority);

namespace Private
{
// Shared between the handle(s) and the scheduler. The body runs at most once: whoever moves the state from
// Pending to Running (a worker, or a waiting worker that takes the task back) executes it.
class FTaskState
{
public:
	FTaskState(std::string_view InDebugName, ETaskPriority InPriority, ETaskFlags InFlags);
	virtual ~FTaskState();
	FTaskState(const FTaskState&) = delete;
	FTaskState& operator=(const FTaskState&) = delete;

	// Runs the body on the calling thread unless another thread claimed it first; false in that case.
	bool TryExecute();
	void Wait();
	// False when the task did not complete within TimeoutSeconds (real time, not the replaceable clock).
	bool Wait(double TimeoutSeconds);
	bool IsCompleted() const { return State.load(std::memory_order_acquire) == EState::Completed; }

	const std::string& GetDebugName() const { return DebugName; }
	ETaskPriority GetPriority() const { return Priority; }
	ETaskFlags GetFlags() const { return Flags; }

protected:
	// Runs the body and releases everything it captured before the task counts as completed.
	virtual void ExecuteBody() = 0;

private:
	enum class EState : uint8
	{
		Pending,
		Running,
		Completed
	};

	void MarkCompleted();

	std::atomic<EState> State{EState::Pending};
	const std::string DebugName;
	const ETaskPriority Priority;
	const ETaskFlags Flags;
	std::mutex CompletionMutex; // pairs with CompletionSignal; State is the condition
	std::condition_variable CompletionSignal;
};

// The result slot, apart from the body type, so a handle can reach it knowing only the result type.
template <typename ResultType>
class TTaskResultState : public FTaskState
{
	static_assert(!std::is_reference_v<ResultType>, "task bodies return values, not references");

public:
	using FTaskState::FTaskState;

	// Valid only once the task completed.
	ResultType& GetResult() { return *Result; }

protected:
	std::optional<ResultType> Result;
};

template <>
class TTaskResultState<void> : public FTaskState
{
public:
	using FTaskState::FTaskState;
};

template <typename ResultType, typename BodyType>
class TTaskState final : public TTaskResultState<ResultType>
{
public:
	template <typename ArgType>
	TTaskState(std::string_view InDebugName, ETaskPriority InPriority, ETaskFlags InFlags, ArgType&& InBody)
		: TTaskResultState<ResultType>(InDebugName, InPriority, InFlags), Body(std::forward<ArgType>(InBody))
	{
	}

protected:
	void ExecuteBody() override
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			std::invoke(*Body);
		}
		else
		{
			this->Result.emplace(std::invoke(*Body));
		}
		Body.reset();
	}

private:
	std::optional<BodyType> Body;
};

// Hands the task to the pool, or to a thread of its own for LongRunning tasks.
void Schedule(std::shared_ptr<FTaskState> Task);
} // namespace Private

// Handle to a launched task. Default-constructed handles refer to nothing and count as completed.
class FTask
{
public:
	FTask() = default;

	bool IsValid() const { return State != nullptr; }
	bool IsCompleted() const { return !State || State->IsCompleted(); }
	// Blocks until the body returned. A worker that waits for a task nobody has started yet runs it itself,
	// so nested waits cannot use up the pool. Never wait on the game thread for work that needs the game thread.
	void Wait() const
	{
		if (State)
		{
			State->Wait();
		}
	}
	// False on timeout (real time).
	bool Wait(double TimeoutSeconds) const { return !State || State->Wait(TimeoutSeconds); }
	// "File.cpp:123" or the explicit name given at launch; empty for an empty handle.
	const std::string& GetDebugName() const;
	ETaskPriority GetPriority() const { return State ? State->GetPriority() : ETaskPriority::Normal; }

protected:
	explicit FTask(std::shared_ptr<Private::FTaskState> InState) : State(std::move(InState)) {}

	std::shared_ptr<Private::FTaskState> State;
};

template <typename ResultType>
class TTask : public FTask
{
public:
	TTask() = default;
	explicit TTask(std::shared_ptr<Private::FTaskState> InState) : FTask(std::move(InState)) {}

	// Waits for completion, then gives the body's return value (owned by the task state).
	ResultType& GetResult() const
	{
		State->Wait();
		return static_cast<Private::TTaskResultState<ResultType>&>(*State).GetResult();
	}
};

template <>
class TTask<void> : public FTask
{
public:
	TTask() = default;
	explicit TTask(std::shared_ptr<Private::FTaskState> InState) : FTask(std::move(InState)) {}
};

// Launches Body on the worker pool (or on its own thread with ETaskFlags::LongRunning). DebugName is
// UE_SOURCE_LOCATION or an explicit name; it names the thread of a long-running task.
template <typename BodyType>
auto Launch(std::string_view DebugName, BodyType&& Body, ETaskPriority Priority = ETaskPriority::Normal,
	ETaskFlags Flags = ETaskFlags::None)
{
	using FBody = std::decay_t<BodyType>;
	using FResult = std::invoke_result_t<FBody&>;
	auto State = std::make_shared<Private::TTaskState<FResult, FBody>>(DebugName, Priority, Flags, std::forward<BodyType>(Body));
	TTask<FResult> Task(State);
	Private::Schedule(std::move(State));
	return Task;
}

// Workers in the pool: one per core minus one for the game thread, at least two.
int32 GetNumWorkerThreads();

// True when nothing is queued or running on the pool and no long-running task is alive; false when that
// did not happen within TimeoutSeconds (real time). The client's exit calls it after stopping its loops.
// Do not call it from inside a task: the caller's own task keeps the system busy.
bool WaitUntilIdle(double TimeoutSeconds);

// Debug name of the task (pool, long-running or game-thread) running on this thread; empty outside tasks.
std::string GetCurrentTaskDebugName();

// True on a pool worker thread.
bool IsInWorkerThread();
} // namespace UE::Tasks
