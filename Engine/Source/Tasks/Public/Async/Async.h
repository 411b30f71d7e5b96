// Async(EAsyncExecution::ThreadPool, Fn) runs Fn off the caller's thread and returns a TFuture for its result.
// Any thread may call it and wait on the future; TaskGraphMainThread futures complete only when the game
// thread pumps its queue.
#pragma once

#include "Async/TaskGraphInterfaces.h"
#include "CoreTypes.h"
#include "Tasks/Task.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

enum class EAsyncExecution : uint8
{
	// Worker pool, Normal priority.
	TaskGraph,
	// The game thread's queue.
	TaskGraphMainThread,
	// A thread of its own.
	Thread,
	// Worker pool, BackgroundNormal priority.
	ThreadPool,
};

// Result of Async. Get waits; an empty future (default-constructed) is not valid and must not be waited on.
template <typename ResultType>
class TFuture
{
public:
	TFuture() = default;
	explicit TFuture(std::shared_ptr<UE::Tasks::Private::TTaskResultState<ResultType>> InState) : State(std::move(InState)) {}

	bool IsValid() const { return State != nullptr; }
	bool IsReady() const { return State && State->IsCompleted(); }
	void Wait() const { State->Wait(); }
	// False on timeout (real time).
	bool WaitFor(double TimeoutSeconds) const { return State->Wait(TimeoutSeconds); }

	const ResultType& Get() const
	{
		State->Wait();
		return State->GetResult();
	}
	// Moves the result out and leaves the future empty.
	ResultType Consume()
	{
		State->Wait();
		ResultType Result = std::move(State->GetResult());
		State.reset();
		return Result;
	}

private:
	std::shared_ptr<UE::Tasks::Private::TTaskResultState<ResultType>> State;
};

template <>
class TFuture<void>
{
public:
	TFuture() = default;
	explicit TFuture(std::shared_ptr<UE::Tasks::Private::TTaskResultState<void>> InState) : State(std::move(InState)) {}

	bool IsValid() const { return State != nullptr; }
	bool IsReady() const { return State && State->IsCompleted(); }
	void Wait() const { State->Wait(); }
	bool WaitFor(double TimeoutSeconds) const { return State->Wait(TimeoutSeconds); }
	void Get() const { State->Wait(); }

private:
	std::shared_ptr<UE::Tasks::Private::TTaskResultState<void>> State;
};

template <typename FunctionType>
auto Async(EAsyncExecution Execution, FunctionType&& Function,
	const UE::Tasks::Private::FCallSite Location = UE::Tasks::Private::FCallSite::Current())
{
	using namespace UE::Tasks;
	using FBody = std::decay_t<FunctionType>;
	using FResult = std::invoke_result_t<FBody&>;

	const std::string DebugName = Private::FormatSourceLocation(Location);
	ETaskPriority Priority = ETaskPriority::Normal;
	ETaskFlags Flags = ETaskFlags::None;
	switch (Execution)
	{
	case EAsyncExecution::ThreadPool: Priority = ETaskPriority::BackgroundNormal; break;
	case EAsyncExecution::Thread: Flags = ETaskFlags::LongRunning; break;
	default: break;
	}
	auto State = std::make_shared<Private::TTaskState<FResult, FBody>>(DebugName, Priority, Flags, std::forward<FunctionType>(Function));
	TFuture<FResult> Future(State);
	if (Execution == EAsyncExecution::TaskGraphMainThread)
	{
		Private::EnqueueGameThreadTask(DebugName, Private::FTaskFunction([State = std::move(State)]() { State->TryExecute(); }));
	}
	else
	{
		Private::Schedule(std::move(State));
	}
	return Future;
}
