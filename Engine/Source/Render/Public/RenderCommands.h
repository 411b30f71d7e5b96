// Render commands: ENQUEUE_RENDER_COMMAND(Name)([](FRHICommandListImmediate& RHICmdList) { ... }) queues work for
// the rendering side. Two modes: inline (the default, and what tests use), where every command runs at once on the
// thread that enqueues it, in enqueue order; and threaded, after StartRenderingThread, where one render thread runs
// the commands in enqueue order and owns the GPU context. A command enqueued on the render thread itself runs at
// once. Callers on any thread; commands never run concurrently with each other.
#pragma once

#include "CoreTypes.h"
#include "RHICommandList.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

using FRenderCommandFunction = std::function<void(FRHICommandListImmediate&)>;

struct FRenderCommands
{
	// Runs Function under the command name Name: at once (inline mode, or on the render thread), else queued.
	static void Enqueue(const char* Name, FRenderCommandFunction Function);

	// True while a separate rendering thread runs the commands.
	static bool IsThreadedRendering();
	// Starts the render thread (false when it already runs). Commands enqueued before ran inline already.
	static bool StartRenderingThread();
	// Runs what is queued, then stops the thread; commands run inline again afterwards.
	static void StopRenderingThread();

	// Whether this process can render at all (the null-RHI switch turns it off). Code that prepares GPU data
	// skips its render-side part when it is false. Defaults to true.
	static bool CanEverRender();
	static void SetCanEverRender(bool bCanRender);

	// Waits until every command enqueued so far has run. Called on the render thread it returns at once.
	static void Flush();

	// Tests: called with the name of every command as it starts to run. Empty function removes it. Set it only
	// while no command runs.
	static void SetCommandObserver(std::function<void(const char*)> Observer);
};

// True on the thread that runs render commands: the render thread, inside a command, or on the game thread while
// commands run inline.
bool IsInRenderingThread();
// True only on the render thread or inside a running render command.
bool IsInActualRenderingThread();

// Frames the renderer finished on the rendering side (advanced at the end of each rendered frame).
extern std::atomic<uint32> GFrameNumberRenderThread;

namespace BwRenderPrivate
{
struct FRenderCommandEnqueuer
{
	const char* Name;

	template <typename LambdaType>
	void operator()(LambdaType&& Lambda) const
	{
		FRenderCommands::Enqueue(Name, FRenderCommandFunction(std::forward<LambdaType>(Lambda)));
	}
};
} // namespace BwRenderPrivate

#define ENQUEUE_RENDER_COMMAND(Type) \
	::BwRenderPrivate::FRenderCommandEnqueuer \
	{ \
		#Type \
	}

// Blocks until all queued render commands ran.
inline void FlushRenderingCommands()
{
	FRenderCommands::Flush();
}
