/*
 * Lets a caller wait for earlier render commands: BeginFence enqueues one that sets a shared flag,
 * and Wait flushes if it is still unset.
 */
#include "RenderFence.h"

#include "RenderCommands.h"

void FRenderCommandFence::BeginFence()
{
	auto Marker = std::make_shared<std::atomic<bool>>(false);
	Passed = Marker;
	ENQUEUE_RENDER_COMMAND(FenceCommand)([Marker](FRHICommandListImmediate&) { Marker->store(true); });
}

bool FRenderCommandFence::IsFenceComplete() const
{
	return !Passed || Passed->load();
}

void FRenderCommandFence::Wait() const
{
	if (!IsFenceComplete())
	{
		FlushRenderingCommands();
	}
}
