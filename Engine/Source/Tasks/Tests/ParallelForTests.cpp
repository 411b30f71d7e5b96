/*
 * Checks that ParallelFor runs each index once, finishes when nested, keeps order in its serial
 * modes and really spreads work over threads. The tests read their counters straight after the
 * call, relying on it to return only when all indices are done. Bodies that may run in parallel
 * use atomics or a mutex, while the serial test leaves its vector unguarded.
 */
#include "Async/ParallelFor.h"

#include "Tasks/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(ParallelFor, CallsEveryIndexExactlyOnce)
{
	for (int32 Num : {0, 1, 2, 7, 64, 1000, 100000})
	{
		// Num 0 still gets one element, and make_unique starts the counters at zero.
		auto Hits = std::make_unique<std::atomic<int32>[]>(std::max(Num, 1));
		ParallelFor(Num, [&Hits](int32 Index) { Hits[Index].fetch_add(1, std::memory_order_relaxed); });
		for (int32 Index = 0; Index < Num; ++Index)
		{
			ASSERT_EQ(Hits[Index].load(), 1) << "Num " << Num << " index " << Index;
		}
	}
}

TEST(ParallelFor, NestedCallsFromWorkersComplete)
{
	std::atomic<int32> Count{0};
	// Each outer index blocks its thread in an inner call, so progress depends on callers working
	// on their own loops: 64 * 64 = 4096 hits.
	ParallelFor(64, [&Count](int32) { ParallelFor(64, [&Count](int32) { Count.fetch_add(1); }); });
	EXPECT_EQ(Count.load(), 64 * 64);
	// From inside tasks too, with every worker busy in its own ParallelFor.
	std::vector<UE::Tasks::FTask> Tasks;
	std::atomic<int32> FromTasks{0};
	// Twice as many tasks as workers lets every worker sit in its own loop at once. With 8
	// workers, 16 tasks of 100 indices give 1600 hits.
	for (int32 Index = 0; Index < UE::Tasks::GetNumWorkerThreads() * 2; ++Index)
	{
		Tasks.push_back(
			UE::Tasks::Launch(UE_SOURCE_LOCATION, [&FromTasks]() { ParallelFor(100, [&FromTasks](int32) { FromTasks.fetch_add(1); }); }));
	}
	for (auto& Task : Tasks)
	{
		ASSERT_TRUE(Task.Wait(30.0));
	}
	EXPECT_EQ(FromTasks.load(), UE::Tasks::GetNumWorkerThreads() * 2 * 100);
}

TEST(ParallelFor, SerialModesRunInOrderOnTheCaller)
{
	const std::thread::id Caller = std::this_thread::get_id();
	for (bool bUseGlobalSwitch : {false, true})
	{
		std::vector<int32> Order;
		bool bOffCaller = false;
		// Appends without a lock, which is valid only while all indices run on one thread.
		auto Body = [&](int32 Index) {
			bOffCaller |= std::this_thread::get_id() != Caller;
			Order.push_back(Index);
		};
		if (bUseGlobalSwitch)
		{
			// The switch lasts until the end of this block; the check after the loop confirms that
			// it was restored.
			UE::Tasks::FScopedSingleThreadedParallelFor Serial;
			ParallelFor(500, Body);
		}
		else
		{
			ParallelFor(500, Body, /*bForceSingleThread=*/true);
		}
		ASSERT_EQ(Order.size(), 500u);
		for (int32 Index = 0; Index < 500; ++Index)
		{
			ASSERT_EQ(Order[Index], Index);
		}
		EXPECT_FALSE(bOffCaller);
	}
	EXPECT_FALSE(UE::Tasks::IsParallelForSingleThreaded());
}

TEST(ParallelFor, SharesTheWorkWithOtherThreads)
{
	// The index 0 call holds its thread until some index ran on another thread, which can only happen when the
	// indices really are spread (bounded, so a serial implementation fails instead of hanging).
	std::mutex Mutex;
	std::set<std::thread::id> Threads;
	auto NumThreads = [&]() {
		std::lock_guard Lock(Mutex);
		return Threads.size();
	};
	ParallelFor(UE::Tasks::GetNumWorkerThreads() * 64, [&](int32 Index) {
		{
			std::lock_guard Lock(Mutex);
			Threads.insert(std::this_thread::get_id());
		}
		if (Index == 0)
		{
			const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (NumThreads() < 2 && std::chrono::steady_clock::now() < Deadline)
			{
				std::this_thread::yield();
			}
		}
	});
	EXPECT_GE(NumThreads(), 2u);
}
