/*
 * Runs render commands either on a dedicated thread or inline on the caller's thread when none is
 * running. Enqueue picks the path: a call from the render thread runs at once, a running thread
 * gets the command queued, and otherwise it runs under a recursive mutex. FRenderingThread counts
 * pushed and finished commands, which lets Flush wait for a point in the queue. A thread-local
 * flag and depth tell the queries at the end whether the caller is inside rendering code.
 */
#include "RenderCommands.h"

#include "Async/TaskGraphInterfaces.h"
#include "Logging/LogMacros.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

DEFINE_LOG_CATEGORY_STATIC(LogRenderCommands, Log, All);

std::atomic<uint32> GFrameNumberRenderThread{0};

namespace
{
std::atomic<bool> GCanEverRender{true};
// Above zero while this thread executes a command; a counter, not a flag, because a command may
// enqueue another that runs nested inside it.
thread_local int32 GRenderCommandDepth = 0;
thread_local bool GIsRenderThread = false;
// Serialises inline commands enqueued from different threads, so commands never overlap.
std::recursive_mutex GInlineCommandMutex;
std::function<void(const char*)> GCommandObserver; // set only while no command runs

struct FQueuedCommand
{
	const char* Name = nullptr;
	FRenderCommandFunction Function;
};

class FRenderingThread
{
public:
	bool Start()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (Thread.joinable())
		{
			return false;
		}
		bStopRequested = false;
		Thread = std::thread([this]() { Run(); });
		bRunning.store(true);
		return true;
	}

	// Run leaves its loop only once the queue is empty, so commands still queued at the stop
	// request are executed before the join returns. Must not be called from the render thread,
	// which would be joining itself.
	void Stop()
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			if (!Thread.joinable())
			{
				return;
			}
			bStopRequested = true;
		}
		Wake.notify_all();
		// Joined without holding Mutex, which Run needs to see the request and to finish its
		// commands.
		Thread.join();
		std::lock_guard<std::mutex> Lock(Mutex);
		bRunning.store(false);
		Thread = std::thread();
	}

	bool IsRunning() const { return bRunning.load(); }

	void Push(const char* Name, FRenderCommandFunction Function)
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Queue.push_back({Name, std::move(Function)});
			++Enqueued;
		}
		Wake.notify_all();
	}

	// Waits until every command pushed before the call has run.
	void Flush()
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		// Fixes the goal at entry: with 5 pushed and 3 finished it waits for 2 more, and commands
		// pushed meanwhile do not extend the wait.
		const uint64 Target = Enqueued;
		Done.wait(Lock, [&]() { return Completed >= Target || !Thread.joinable(); });
	}

private:
	void Run()
	{
		pthread_setname_np(pthread_self(), "RenderThread");
		GIsRenderThread = true;
		for (;;)
		{
			FQueuedCommand Command;
			{
				std::unique_lock<std::mutex> Lock(Mutex);
				Wake.wait(Lock, [&]() { return !Queue.empty() || bStopRequested; });
				if (Queue.empty())
				{
					break;
				}
				Command = std::move(Queue.front());
				Queue.pop_front();
			}
			if (GCommandObserver)
			{
				GCommandObserver(Command.Name);
			}
			++GRenderCommandDepth;
			Command.Function(FRHICommandListImmediate::Get());
			--GRenderCommandDepth;
			// Destroys the captures before the command counts as completed, so after a flush the
			// command no longer holds them.
			Command.Function = nullptr;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				++Completed;
			}
			Done.notify_all();
		}
		GIsRenderThread = false;
	}

	std::mutex Mutex;
	std::condition_variable Wake;
	std::condition_variable Done;
	std::deque<FQueuedCommand> Queue; // guarded by Mutex
	uint64 Enqueued = 0; // guarded by Mutex
	uint64 Completed = 0; // guarded by Mutex
	bool bStopRequested = false; // guarded by Mutex
	std::thread Thread; // guarded by Mutex (started and joined by the game thread)
	std::atomic<bool> bRunning{false};
};

FRenderingThread& GetRenderingThread()
{
	static FRenderingThread Thread;
	return Thread;
}

void RunInline(const char* Name, const FRenderCommandFunction& Function)
{
	if (GCommandObserver)
	{
		GCommandObserver(Name);
	}
	++GRenderCommandDepth;
	Function(FRHICommandListImmediate::Get());
	--GRenderCommandDepth;
}
} // namespace

void FRenderCommands::Enqueue(const char* Name, FRenderCommandFunction Function)
{
	if (!Function)
	{
		return;
	}
	// A nested command runs ahead of everything already queued, as part of the command that
	// enqueued it.
	if (GIsRenderThread)
	{
		RunInline(Name, Function);
		return;
	}
	FRenderingThread& Thread = GetRenderingThread();
	if (Thread.IsRunning())
	{
		Thread.Push(Name, std::move(Function));
		return;
	}
	std::lock_guard<std::recursive_mutex> Lock(GInlineCommandMutex);
	RunInline(Name, Function);
}

bool FRenderCommands::IsThreadedRendering()
{
	return GetRenderingThread().IsRunning();
}

bool FRenderCommands::StartRenderingThread()
{
	const bool bStarted = GetRenderingThread().Start();
	if (bStarted)
	{
		UE_LOG(LogRenderCommands, Log, "Render thread started");
	}
	return bStarted;
}

void FRenderCommands::StopRenderingThread()
{
	if (IsThreadedRendering())
	{
		GetRenderingThread().Flush();
		GetRenderingThread().Stop();
		UE_LOG(LogRenderCommands, Log, "Render thread stopped");
	}
}

bool FRenderCommands::CanEverRender()
{
	return GCanEverRender.load();
}

void FRenderCommands::SetCanEverRender(bool bCanRender)
{
	GCanEverRender.store(bCanRender);
}

void FRenderCommands::Flush()
{
	// The render thread cannot wait for itself: the running command counts as completed only after
	// it returns.
	if (GIsRenderThread)
	{
		return;
	}
	FRenderingThread& Thread = GetRenderingThread();
	if (Thread.IsRunning())
	{
		Thread.Flush();
		return;
	}
	// Inline commands have all run by the time Enqueue returned; taking the lock waits for one still running on
	// another thread.
	std::lock_guard<std::recursive_mutex> Lock(GInlineCommandMutex);
}

void FRenderCommands::SetCommandObserver(std::function<void(const char*)> Observer)
{
	// Run reads the observer without taking a lock, so the queue is drained before the observer is
	// replaced.
	Flush();
	std::lock_guard<std::recursive_mutex> Lock(GInlineCommandMutex);
	GCommandObserver = std::move(Observer);
}

bool IsInRenderingThread()
{
	if (GIsRenderThread || GRenderCommandDepth > 0)
	{
		return true;
	}
	// Without a render thread the game thread stands in for it and passes even outside a command;
	// IsInActualRenderingThread lacks this case.
	return !FRenderCommands::IsThreadedRendering() && IsInGameThread();
}

bool IsInActualRenderingThread()
{
	return GIsRenderThread || GRenderCommandDepth > 0;
}
