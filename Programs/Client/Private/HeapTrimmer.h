// Hands the heap's free pages back to the system on a background task, one trim at a time: when the content asks
// (the world has let a slab of chunks go) and otherwise once every TrimPeriodSeconds. What the threads free stays
// resident for their arena's next allocation until then. Game thread (the trim itself runs on a worker).
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <memory>

class FHeapTrimmer
{
public:
	static constexpr double TrimPeriodSeconds = 5.0;

	static FHeapTrimmer& Get();

	// Starts a trim unless one is running (then false: ask again later).
	bool Trim();
	// From the engine loop every frame: a trim once the period has passed since the last one.
	void Tick();

private:
	double LastTrimSeconds = -1.0;
	// Set while a trim runs; shared with its task.
	std::shared_ptr<std::atomic<bool>> bRunning = std::make_shared<std::atomic<bool>>(false);
};
