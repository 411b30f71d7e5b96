// The game-thread queue and the engine-style AsyncTask: AsyncTask(ENamedThreads::GameThread, Fn) from any thread
// queues Fn for the game thread in FIFO order; the engine loop pumps the queue once per frame. Other named
// threads map onto the worker pool's priorities. Which thread is the game thread is set by the engine loop.
#pragma once

#include "CoreTypes.h"
#include "Tasks/Task.h"
#include "Tasks/TaskFunction.h"

#include <functional>
#include <string>
#include <utility>

namespace ENamedThreads
{
enum Type : int32
{
	GameThread = 0,
	AnyThread,
	AnyHiPriThreadNormalTask,
	AnyHiPriThreadHiPriTask,
	AnyNormalThreadNormalTask,
	AnyNormalThreadHiPriTask,
	AnyBackgroundHiPriTask,
	AnyBackgroundThreadNormalTask,
};
} // namespace ENamedThreads

namespace UE::Tasks::Private
{
// Pool priority for a non-game named thread.
ETaskPriority ToTaskPriority(ENamedThreads::Type Thread);
// "File.cpp:123" of a call site.
std::string FormatSourceLocation(const FCallSite& Location);
void EnqueueGameThreadTask(std::string DebugName, FTaskFunction Function);
} // namespace UE::Tasks::Private

class FTaskGraphInterface
{
public:
	static FTaskGraphInterface& Get();

	// Makes the calling thread the game thread. Until the engine loop calls it, the thread that loaded the
	// task system (the process's main thread) is the game thread.
	void AttachToGameThread();
	bool IsGameThread() const;

	// Runs the game-thread tasks queued before the call, oldest first; tasks they queue run at the next pump,
	// so one pump always ends. Game thread only. Returns how many ran.
	int32 ProcessGameThreadTasks();
	// Drops (destroys without running) every pending game-thread task; the client's exit calls it once the
	// subsystems are gone. Returns how many were dropped. Tasks queued later are kept as usual.
	int32 DiscardPendingGameThreadTasks();
	int32 GetNumPendingGameThreadTasks() const;
	// Blocks the calling thread until a game-thread task is pending or TimeoutSeconds (real time) passed.
	bool WaitForGameThreadTasks(double TimeoutSeconds) const;

private:
	FTaskGraphInterface() = default;
};

// True on the game thread.
bool IsInGameThread();

// Queues Function for the given thread: the game thread's FIFO queue, or the worker pool at the named
// thread's priority. The call site becomes the task's debug name.
template <typename FunctionType>
void AsyncTask(ENamedThreads::Type Thread, FunctionType&& Function,
	const UE::Tasks::Private::FCallSite Location = UE::Tasks::Private::FCallSite::Current())
{
	std::string DebugName = UE::Tasks::Private::FormatSourceLocation(Location);
	if (Thread == ENamedThreads::GameThread)
	{
		UE::Tasks::Private::EnqueueGameThreadTask(std::move(DebugName),
			UE::Tasks::Private::FTaskFunction(std::forward<FunctionType>(Function)));
	}
	else
	{
		UE::Tasks::Launch(DebugName, std::forward<FunctionType>(Function), UE::Tasks::Private::ToTaskPriority(Thread));
	}
}
