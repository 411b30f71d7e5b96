/*
 * Tests launching, waiting, priorities, long-running tasks, idleness and futures. Gates hold task
 * bodies at a known point, so tests can observe unfinished work or arrange the queues without
 * relying on timing. Most bodies refer to locals of the test, so gates must be opened and tasks
 * waited for before the test returns. Results are compared only after a wait, a result fetch or a
 * join.
 */
#include "Tasks/Task.h"

#include "Async/Async.h"
#include "HAL/PlatformTime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace UE::Tasks;

namespace
{
// Opens once; any number of threads wait for it.
class FGate
{
public:
	void Open()
	{
		{
			// Setting the flag under the mutex keeps a waiter from missing the signal between
			// testing the flag and going to sleep.
			std::lock_guard Lock(Mutex);
			bOpen = true;
		}
		Signal.notify_all();
	}
	void Wait()
	{
		std::unique_lock Lock(Mutex);
		// The predicate lets a late caller pass an open gate at once and sends a spurious wakeup
		// back to sleep.
		Signal.wait(Lock, [this]() { return bOpen; });
	}

private:
	std::mutex Mutex;
	std::condition_variable Signal;
	bool bOpen = false;
};

// Occupies every pool worker until released, so a test decides what the pool sees next.
class FPoolBlocker
{
public:
	FPoolBlocker()
	{
		// One blocker per worker: each started blocker holds its worker, so together they fill the
		// pool.
		const int32 NumWorkers = GetNumWorkerThreads();
		Gates.resize(NumWorkers);
		for (int32 Index = 0; Index < NumWorkers; ++Index)
		{
			Gates[Index] = std::make_shared<FGate>();
			Blockers.push_back(Launch(
				UE_SOURCE_LOCATION,
				[this, Gate = Gates[Index]]() {
					Started.fetch_add(1);
					Gate->Wait();
				},
				ETaskPriority::High));
		}
		// Returning earlier could leave a blocker queued and a worker free to take the test's own
		// tasks too soon.
		while (Started.load() < NumWorkers)
		{
			FPlatformProcess::YieldThread();
		}
	}
	~FPoolBlocker() { ReleaseAll(); }

	void Release(int32 Index) { Gates[Index]->Open(); }
	// Opening a gate that Release already opened changes nothing. The waits matter because the
	// bodies use this object's Started counter, so it must outlive them.
	void ReleaseAll()
	{
		for (auto& Gate : Gates)
		{
			Gate->Open();
		}
		for (FTask& Task : Blockers)
		{
			Task.Wait();
		}
	}

private:
	std::vector<std::shared_ptr<FGate>> Gates;
	std::vector<FTask> Blockers;
	std::atomic<int32> Started{0};
};
} // namespace

TEST(SourceLocation, IsFileNameAndLineWithoutDirectories)
{
	// Compile-time checks: the function must stay usable in constant expressions and accept
	// slashes, backslashes and paths with no directory.
	static_assert(std::string_view(Private::StripSourceDirectory("/a/b/File.cpp:12")) == "File.cpp:12");
	static_assert(std::string_view(Private::StripSourceDirectory("C:\\x\\File.cpp:3")) == "File.cpp:3");
	static_assert(std::string_view(Private::StripSourceDirectory("File.cpp:3")) == "File.cpp:3");
	const int32 Line = __LINE__ + 1;
	const std::string Location = UE_SOURCE_LOCATION;
	EXPECT_EQ(Location, "TaskTests.cpp:" + std::to_string(Line));
}

TEST(Launch, RunsTheBodyAndKeepsItsResultAndDebugName)
{
	// The Launch call must stay on the very next line for the expected name to match.
	const int32 Line = __LINE__ + 1;
	TTask<std::string> Task = Launch(UE_SOURCE_LOCATION, []() { return GetCurrentTaskDebugName(); });
	EXPECT_EQ(Task.GetResult(), "TaskTests.cpp:" + std::to_string(Line));
	EXPECT_TRUE(Task.IsCompleted());
	EXPECT_EQ(Task.GetDebugName(), "TaskTests.cpp:" + std::to_string(Line));
	EXPECT_EQ(GetCurrentTaskDebugName(), "");

	// A default handle refers to no task, yet counts as completed, so waiting on it returns
	// instead of blocking.
	FTask Empty;
	EXPECT_FALSE(Empty.IsValid());
	EXPECT_TRUE(Empty.IsCompleted());
	Empty.Wait();
	EXPECT_EQ(Empty.GetDebugName(), "");
}

TEST(Launch, ReleasesCapturesBeforeCompletion)
{
	auto Captured = std::make_shared<int32>(7);
	std::weak_ptr<int32> Watch = Captured;
	FTask Task = Launch(UE_SOURCE_LOCATION, [Captured = std::move(Captured)]() {});
	Task.Wait();
	// Task is still in scope here, so the capture was released by completing the body and not by
	// dropping the handle.
	EXPECT_TRUE(Watch.expired());
}

TEST(Launch, MoveOnlyBodiesAndResults)
{
	auto Payload = std::make_unique<std::vector<uint8>>(std::vector<uint8>{1, 2, 3});
	// The lambda is mutable because it moves its own capture out. GetResult is read twice below,
	// so it has to leave the pointer in the task.
	auto Task = Launch(UE_SOURCE_LOCATION, [Payload = std::move(Payload)]() mutable { return std::move(Payload); });
	ASSERT_NE(Task.GetResult(), nullptr);
	EXPECT_EQ(Task.GetResult()->size(), 3u);
}

TEST(Launch, WaitWithTimeoutReportsAnUnfinishedTask)
{
	FGate Gate;
	FTask Task = Launch(UE_SOURCE_LOCATION, [&Gate]() { Gate.Wait(); });
	EXPECT_FALSE(Task.Wait(0.02));
	EXPECT_FALSE(Task.IsCompleted());
	// The body waits on a gate on this stack, so it must be opened and the task finished before
	// returning.
	Gate.Open();
	EXPECT_TRUE(Task.Wait(30.0));
}

TEST(Scheduling, HigherPrioritiesRunFirst)
{
	// Declared first and so destroyed last, after the locals that the queued tasks use; all those
	// tasks have been waited for by then.
	FPoolBlocker Blocker;
	std::mutex Mutex;
	std::vector<ETaskPriority> Order;
	std::vector<FTask> Tasks;
	// Queued lowest first, two of each, so neither queue order nor chance can give the expected order.
	for (int32 Round = 0; Round < 2; ++Round)
	{
		for (ETaskPriority Priority : {ETaskPriority::BackgroundLow, ETaskPriority::BackgroundNormal, ETaskPriority::BackgroundHigh,
				 ETaskPriority::Normal, ETaskPriority::High})
		{
			Tasks.push_back(Launch(
				UE_SOURCE_LOCATION,
				[&Mutex, &Order, Priority]() {
					std::lock_guard Lock(Mutex);
					Order.push_back(Priority);
				},
				Priority));
		}
	}
	// One worker drains the queues alone.
	Blocker.Release(0);
	for (FTask& Task : Tasks)
	{
		Task.Wait();
	}
	const std::vector<ETaskPriority> Expected = {ETaskPriority::High, ETaskPriority::High, ETaskPriority::Normal, ETaskPriority::Normal,
		ETaskPriority::BackgroundHigh, ETaskPriority::BackgroundHigh, ETaskPriority::BackgroundNormal, ETaskPriority::BackgroundNormal,
		ETaskPriority::BackgroundLow, ETaskPriority::BackgroundLow};
	EXPECT_EQ(Order, Expected);
}

TEST(Scheduling, LongRunningLoopsNeverStarveThePool)
{
	std::atomic<bool> bStop{false};
	std::atomic<int32> Running{0};
	std::vector<FTask> Loops;
	// More loops than the pool has workers: 8 workers give 20 loops. If each held a pool worker,
	// they could not all be running at once and the wait below would not end.
	const int32 NumLoops = GetNumWorkerThreads() * 2 + 4;
	for (int32 Index = 0; Index < NumLoops; ++Index)
	{
		Loops.push_back(Launch(
			"MessageSenderThread",
			[&]() {
				Running.fetch_add(1);
				while (!bStop.load())
				{
					FPlatformProcess::Sleep(0.001f);
				}
			},
			ETaskPriority::Normal, ETaskFlags::LongRunning));
	}
	while (Running.load() < NumLoops)
	{
		FPlatformProcess::YieldThread();
	}

	std::vector<FTask> Work;
	std::atomic<int32> Done{0};
	for (int32 Index = 0; Index < GetNumWorkerThreads() * 4; ++Index)
	{
		// Uses the lowest priority in the set, so these tasks would be the first to suffer if the
		// loops took pool capacity.
		Work.push_back(Launch(
			UE_SOURCE_LOCATION, [&Done]() { Done.fetch_add(1); }, ETaskPriority::BackgroundLow));
	}
	for (FTask& Task : Work)
	{
		EXPECT_TRUE(Task.Wait(30.0));
	}
	EXPECT_EQ(Done.load(), GetNumWorkerThreads() * 4);
	// Shows the work finished while a loop was still running, not because the loops had ended.
	EXPECT_FALSE(Loops.front().IsCompleted());

	bStop = true;
	for (FTask& Loop : Loops)
	{
		Loop.Wait();
	}
}

TEST(Scheduling, LongRunningTaskThreadIsNamedAfterItsDebugName)
{
	auto Task = Launch(
		"MessageReceiverThread",
		[]() {
			// Reports both names from inside the task: the thread name loses its trailing "Thread"
			// while the debug name stays whole.
			char Name[32] = {};
			pthread_getname_np(pthread_self(), Name, sizeof(Name));
			return std::string(Name) + "|" + GetCurrentTaskDebugName();
		},
		ETaskPriority::Normal, ETaskFlags::LongRunning);
	// The kernel keeps 15 bytes of a thread name.
	EXPECT_EQ(Task.GetResult(), "MessageReceiver|MessageReceiverThread");
}

TEST(Scheduling, NestedWaitsOnWorkersCannotDeadlockThePool)
{
	// Every worker waits for a child it launched; the children can only run because a waiting worker takes
	// an unstarted child back.
	std::vector<TTask<int32>> Parents;
	const int32 NumParents = GetNumWorkerThreads() * 3;
	for (int32 Index = 0; Index < NumParents; ++Index)
	{
		Parents.push_back(Launch(UE_SOURCE_LOCATION, [Index]() {
			auto Child = Launch(
				UE_SOURCE_LOCATION, [Index]() { return Index * 2; }, ETaskPriority::BackgroundLow);
			// For Index 5 the child returns 10 and the parent 11. The wait happens inside a
			// worker, which is the case under test.
			return Child.GetResult() + 1;
		}));
	}
	for (int32 Index = 0; Index < NumParents; ++Index)
	{
		ASSERT_TRUE(Parents[Index].Wait(30.0));
		EXPECT_EQ(Parents[Index].GetResult(), Index * 2 + 1);
	}
}

TEST(Scheduling, ManyProducersLaunchingConcurrently)
{
	std::atomic<int32> Count{0};
	std::vector<std::thread> Producers;
	constexpr int32 NumProducers = 8;
	constexpr int32 PerProducer = 500;
	for (int32 Producer = 0; Producer < NumProducers; ++Producer)
	{
		Producers.emplace_back([&Count]() {
			std::vector<FTask> Tasks;
			for (int32 Index = 0; Index < PerProducer; ++Index)
			{
				// Index % 5 cycles through five priority values. Each task adds one only through
				// its child, so 8 producers of 500 tasks must reach 4000.
				Tasks.push_back(Launch(
					UE_SOURCE_LOCATION, [&Count]() { Launch(UE_SOURCE_LOCATION, [&Count]() { Count.fetch_add(1); }).Wait(); },
					static_cast<ETaskPriority>(Index % 5)));
			}
			// Waiting here makes each producer's exit imply that its tasks, and the children they
			// waited for, are done; the joins then suffice before reading Count.
			for (FTask& Task : Tasks)
			{
				Task.Wait();
			}
		});
	}
	for (std::thread& Producer : Producers)
	{
		Producer.join();
	}
	EXPECT_EQ(Count.load(), NumProducers * PerProducer);
}

TEST(WaitUntilIdle, WaitsForPoolAndLongRunningTasks)
{
	// Starts from an idle system, so the timeouts below can only come from the two gated tasks.
	ASSERT_TRUE(WaitUntilIdle(30.0));
	FGate PoolGate;
	FGate LoopGate;
	FTask PoolTask = Launch(UE_SOURCE_LOCATION, [&PoolGate]() { PoolGate.Wait(); });
	FTask LoopTask = Launch(
		"Loop", [&LoopGate]() { LoopGate.Wait(); }, ETaskPriority::Normal, ETaskFlags::LongRunning);
	EXPECT_FALSE(WaitUntilIdle(0.02));
	PoolGate.Open();
	// Once the pool task is finished, only the long-running one is left, so the next timeout
	// proves that it is counted as well.
	PoolTask.Wait();
	EXPECT_FALSE(WaitUntilIdle(0.02));
	LoopGate.Open();
	EXPECT_TRUE(WaitUntilIdle(30.0));
	EXPECT_TRUE(LoopTask.IsCompleted());
}

TEST(Async, RunsOnThePoolOrItsOwnThread)
{
	TFuture<int32> Pool = Async(EAsyncExecution::ThreadPool, []() { return IsInWorkerThread() ? 1 : 0; });
	EXPECT_EQ(Pool.Get(), 1);
	// The expected 2 means the body ran on a thread that is not a pool worker.
	TFuture<int32> Thread = Async(EAsyncExecution::Thread, []() { return IsInWorkerThread() ? 1 : 2; });
	EXPECT_EQ(Thread.Get(), 2);
	TFuture<std::unique_ptr<int32>> Moved = Async(EAsyncExecution::TaskGraph, []() { return std::make_unique<int32>(5); });
	// Moves the result out, which a move-only value requires, and leaves the future invalid.
	std::unique_ptr<int32> Value = Moved.Consume();
	EXPECT_EQ(*Value, 5);
	EXPECT_FALSE(Moved.IsValid());

	std::atomic<bool> bRan{false};
	TFuture<void> Void = Async(EAsyncExecution::ThreadPool, [&bRan]() { bRan = true; });
	Void.Wait();
	EXPECT_TRUE(bRan.load());
	EXPECT_TRUE(Void.IsReady());
}
