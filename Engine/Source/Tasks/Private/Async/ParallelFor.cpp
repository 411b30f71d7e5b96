#include "Async/ParallelFor.h"

#include "Tasks/Task.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace UE::Tasks
{
namespace
{
std::atomic<bool> GParallelForSingleThreaded{false};

// Shared by the caller and its helper tasks. Helpers that start after the last index was claimed leave
// without touching Context, which may be gone by then.
struct FParallelForState
{
	int32 Num = 0;
	int32 BatchSize = 1;
	void* Context = nullptr;
	void (*Invoke)(void*, int32) = nullptr;
	std::atomic<int32> NextIndex{0};
	std::atomic<int32> NumDone{0};
	std::mutex DoneMutex; // pairs with DoneSignal; NumDone is the condition
	std::condition_variable DoneSignal;

	void Work()
	{
		for (;;)
		{
			const int32 Start = NextIndex.fetch_add(BatchSize, std::memory_order_relaxed);
			if (Start >= Num)
			{
				return;
			}
			const int32 End = std::min(Num, Start + BatchSize);
			for (int32 Index = Start; Index < End; ++Index)
			{
				Invoke(Context, Index);
			}
			const int32 Count = End - Start;
			if (NumDone.fetch_add(Count, std::memory_order_acq_rel) + Count == Num)
			{
				std::lock_guard Lock(DoneMutex);
				DoneSignal.notify_all();
			}
		}
	}
};
} // namespace

void SetParallelForSingleThreaded(bool bSingleThreaded)
{
	GParallelForSingleThreaded.store(bSingleThreaded);
}

bool IsParallelForSingleThreaded()
{
	return GParallelForSingleThreaded.load();
}

namespace Private
{
void ParallelForImpl(int32 Num, void* Context, void (*Invoke)(void*, int32), bool bForceSingleThread)
{
	if (Num <= 0)
	{
		return;
	}
	if (bForceSingleThread || Num == 1 || IsParallelForSingleThreaded())
	{
		for (int32 Index = 0; Index < Num; ++Index)
		{
			Invoke(Context, Index);
		}
		return;
	}

	const int32 NumWorkers = GetNumWorkerThreads();
	auto State = std::make_shared<FParallelForState>();
	State->Num = Num;
	// A few batches per thread balances uneven bodies without paying an atomic per index.
	State->BatchSize = std::max(1, Num / ((NumWorkers + 1) * 4));
	State->Context = Context;
	State->Invoke = Invoke;

	const int32 NumBatches = (Num + State->BatchSize - 1) / State->BatchSize;
	const int32 NumHelpers = std::min(NumWorkers, NumBatches - 1);
	for (int32 Helper = 0; Helper < NumHelpers; ++Helper)
	{
		// High: the caller is blocked on this work.
		Launch(
			"ParallelFor", [State]() { State->Work(); }, ETaskPriority::High);
	}
	State->Work();

	std::unique_lock Lock(State->DoneMutex);
	State->DoneSignal.wait(Lock, [&State]() { return State->NumDone.load(std::memory_order_acquire) == State->Num; });
}
} // namespace Private
} // namespace UE::Tasks
