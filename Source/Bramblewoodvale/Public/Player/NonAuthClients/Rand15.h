// The 15-bit pseudo-random source of the instance managers (appearance picks, wandering headings): the results of
// a classic linear congruential generator, but with its state in one atomic so the parallel loop bodies of
// ATroupeInstanceManager::Tick may draw at the same time. Seedable, so tests can replay a sequence. Any thread.
#pragma once

#include "CoreTypes.h"

#include <atomic>

class FRand15
{
public:
	static constexpr uint32 Max = 0x7FFF;

	explicit FRand15(uint32 Seed = 1) : State(Seed) {}

	void Seed(uint32 NewSeed) { State.store(NewSeed, std::memory_order_relaxed); }

	// 0 to 32767.
	uint32 Next()
	{
		uint32 Current = State.load(std::memory_order_relaxed);
		uint32 Advanced = 0;
		do
		{
			Advanced = Current * 1103515245u + 12345u;
		} while (!State.compare_exchange_weak(Current, Advanced, std::memory_order_relaxed));
		return (Advanced >> 16) & Max;
	}

	// 0 to 1, both included.
	float FRand() { return static_cast<float>(Next()) / static_cast<float>(Max); }

private:
	std::atomic<uint32> State;
};
