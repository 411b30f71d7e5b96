// A marker in the render command stream: BeginFence enqueues it, IsFenceComplete tells whether every command
// enqueued before it has run. Objects that own render resources wait on one before freeing them. Game thread.
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <memory>

class FRenderCommandFence
{
public:
	FRenderCommandFence() = default;
	FRenderCommandFence(const FRenderCommandFence&) = delete;
	FRenderCommandFence& operator=(const FRenderCommandFence&) = delete;

	void BeginFence();
	// True when no fence was begun or the last one was passed.
	bool IsFenceComplete() const;
	void Wait() const;

private:
	// Shared with the fence command, which may outlive a fence that is destroyed early.
	std::shared_ptr<std::atomic<bool>> Passed;
};
