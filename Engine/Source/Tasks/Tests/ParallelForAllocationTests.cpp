// Counts heap allocations of the whole test process (every thread) through a replaced global new, to show that
// ParallelFor and the scheduler's queues stop allocating once they are warm.
#include "Async/ParallelFor.h"
#include "HAL/CountingGlobalNew.h"
#include "Tasks/Task.h"
#include "Tasks/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

TEST(ParallelForAllocations, SteadyStateCallsAllocateNothing)
{
	// Every index must run, on several threads, for the call to count.
	std::atomic<int32> Hits{0};
	const int32 Num = UE::Tasks::GetNumWorkerThreads() * 64;
	auto Round = [&]() {
		const int64 Before = CountingGlobalNew::Count();
		for (int32 Call = 0; Call < 50; ++Call)
		{
			ParallelFor(Num, [&Hits](int32) { Hits.fetch_add(1, std::memory_order_relaxed); });
		}
		return CountingGlobalNew::Count() - Before;
	};
	// Warm-up fills the recycled blocks and the queues' storage and starts the workers. A loaded machine may still
	// need a block more now and then, so some round of 50 calls must be free of allocations; the per-call
	// allocations this guards against would show in every round.
	Round();
	int64 Fewest = Round();
	for (int32 Attempt = 0; Attempt < 20 && Fewest > 0; ++Attempt)
	{
		Fewest = std::min(Fewest, Round());
	}
	EXPECT_EQ(Fewest, 0);
	EXPECT_EQ(Hits.load() % Num, 0);
}

TEST(TaskQueue, KeepsFifoOrderAcrossDrainsAndCompaction)
{
	// Interleaved pushes and pops: the queue drains (storage kept), wraps with a gap at the front (compacted on
	// a full push) and grows; pops always give the oldest task.
	using UE::Tasks::Private::FTaskQueue;
	std::vector<std::shared_ptr<UE::Tasks::Private::FTaskState>> Tasks;
	for (int32 Index = 0; Index < 64; ++Index)
	{
		Tasks.push_back(std::make_shared<UE::Tasks::Private::TTaskState<void, void (*)()>>(
			"Queued", UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::None, +[]() {}));
	}
	FTaskQueue Queue;
	EXPECT_TRUE(Queue.IsEmpty());
	size_t Pushed = 0;
	size_t Popped = 0;
	for (const auto& [Pushes, Pops] : std::vector<std::pair<int32, int32>>{{3, 3}, {5, 2}, {9, 4}, {1, 7}, {20, 10}, {26, 38}})
	{
		for (int32 Index = 0; Index < Pushes; ++Index)
		{
			Queue.Push(Tasks[Pushed++]);
		}
		for (int32 Index = 0; Index < Pops; ++Index)
		{
			ASSERT_FALSE(Queue.IsEmpty());
			ASSERT_EQ(Queue.Pop(), Tasks[Popped]) << "pop " << Popped;
			++Popped;
		}
	}
	EXPECT_EQ(Pushed, Popped);
	EXPECT_TRUE(Queue.IsEmpty());
}
