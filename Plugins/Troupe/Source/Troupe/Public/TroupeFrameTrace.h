// Names each step of Troupe's per-frame work as it starts, for tests that check the frame order. Costs one relaxed
// load per step while no observer is set. Observer set and cleared on the game thread between frames.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

namespace TroupeFrameTrace
{
// Empty function: no observer.
void SetObserver(std::function<void(std::string_view Step)> Observer);

namespace Private
{
extern std::atomic<bool> bHasObserver;
void Notify(std::string_view Step);
} // namespace Private

inline void Record(std::string_view Step)
{
	if (Private::bHasObserver.load(std::memory_order_relaxed))
	{
		Private::Notify(Step);
	}
}
} // namespace TroupeFrameTrace
