/*
 * Exercises the game-thread queue by posting lambdas with AsyncTask, Async or from a worker and
 * then pumping on the test's own thread, which holds the game-thread role. Tasks queued for the
 * game thread wait until a pump, so a test can look at the state before and after it. Bodies
 * capture test locals by reference, so they have to be pumped or discarded before anything can run
 * them later. The fixture empties the queue around each test because several tests expect exact
 * task counts.
 */
#include "Async/Async.h"
#include "Async/TaskGraphInterfaces.h"
#include "HAL/PlatformTime.h"
#include "Tasks/TaskTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace UE::Tasks;

namespace
{
class GameThreadQueue : public ::testing::Test
{
protected:
	// A failed assertion here makes gtest skip the test body, so no test pumps from a thread that
	// lacks the role.
	void SetUp() override
	{
		ASSERT_TRUE(IsInGameThread());
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
	}
	// Runs after the test body's locals are gone, so leftovers are dropped unrun rather than
	// pumped: their captures may refer to those locals.
	void TearDown() override { FTaskGraphInterface::Get().DiscardPendingGameThreadTasks(); }
};
} // namespace

TEST_F(GameThreadQueue, KeepsEachProducersOrderAndRunsOnTheGameThread)
{
	constexpr int32 NumProducers = 4;
	constexpr int32 PerProducer = 1000;
	// Needs no lock: tasks append to it and AllSeen reads it, both on the pumping thread. Producer
	// threads only post.
	std::vector<std::vector<int32>> Seen(NumProducers);
	std::atomic<int32> OffGameThread{0};
	std::vector<std::thread> Producers;
	for (int32 Producer = 0; Producer < NumProducers; ++Producer)
	{
		Producers.emplace_back([&, Producer]() {
			for (int32 Index = 0; Index < PerProducer; ++Index)
			{
				// Producer and Index are copied because both change or end before the task runs;
				// the counters and lists outlive it and stay references.
				AsyncTask(ENamedThreads::GameThread, [&, Producer, Index]() {
					if (!IsInGameThread())
					{
						OffGameThread.fetch_add(1);
					}
					Seen[Producer].push_back(Index);
				});
			}
		});
	}
	// Compares sizes only, so a wrong order still ends the pump and is then reported by the
	// element check below.
	auto AllSeen = [&]() {
		for (const auto& List : Seen)
		{
			if (List.size() != PerProducer)
			{
				return false;
			}
		}
		return true;
	};
	ASSERT_TRUE(Testing::PumpGameThreadUntil(AllSeen, 30.0));
	for (std::thread& Producer : Producers)
	{
		Producer.join();
	}
	EXPECT_EQ(OffGameThread.load(), 0);
	for (const auto& List : Seen)
	{
		for (int32 Index = 0; Index < PerProducer; ++Index)
		{
			ASSERT_EQ(List[Index], Index);
		}
	}
}

TEST_F(GameThreadQueue, OnePumpRunsOnlyWhatWasQueuedBeforeIt)
{
	std::vector<int32> Order;
	AsyncTask(ENamedThreads::GameThread, [&Order]() {
		Order.push_back(1);
		AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(3); });
	});
	AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(2); });
	// The pump runs 1 and 2 and returns 2. Task 1 queues 3 while the pump is under way, so 3 stays
	// pending for the next pump, which returns 1.
	EXPECT_EQ(FTaskGraphInterface::Get().ProcessGameThreadTasks(), 2);
	EXPECT_EQ(Order, (std::vector<int32>{1, 2}));
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumPendingGameThreadTasks(), 1);
	EXPECT_EQ(FTaskGraphInterface::Get().ProcessGameThreadTasks(), 1);
	EXPECT_EQ(Order, (std::vector<int32>{1, 2, 3}));
}

TEST_F(GameThreadQueue, GameThreadTasksCarryTheirCallSiteAsDebugName)
{
	std::string Name;
	// Names the line directly below, so the AsyncTask call must stay right after this one.
	const int32 Line = __LINE__ + 1;
	AsyncTask(ENamedThreads::GameThread, [&Name]() { Name = GetCurrentTaskDebugName(); });
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
	EXPECT_EQ(Name, "GameThreadTests.cpp:" + std::to_string(Line));
}

TEST_F(GameThreadQueue, DiscardDropsPendingTasksWithoutRunningThem)
{
	auto Captured = std::make_shared<int32>(0);
	std::weak_ptr<int32> Watch = Captured;
	bool bRan = false;
	AsyncTask(ENamedThreads::GameThread, [Captured, &bRan]() { bRan = true; });
	// The first task copied the pointer; this one moves the local away, so the two queued closures
	// are the only owners left. Watch can therefore expire only if the discard destroyed both. The
	// copy has to come before the move.
	AsyncTask(ENamedThreads::GameThread, [Captured = std::move(Captured)]() {});
	EXPECT_EQ(FTaskGraphInterface::Get().DiscardPendingGameThreadTasks(), 2);
	EXPECT_TRUE(Watch.expired());
	EXPECT_EQ(FTaskGraphInterface::Get().ProcessGameThreadTasks(), 0);
	EXPECT_FALSE(bRan);
}

TEST_F(GameThreadQueue, NamedBackgroundThreadsRunOnThePool)
{
	std::atomic<int32> OnWorker{0};
	std::vector<ENamedThreads::Type> Threads = {ENamedThreads::AnyThread, ENamedThreads::AnyBackgroundThreadNormalTask,
		ENamedThreads::AnyBackgroundHiPriTask, ENamedThreads::AnyHiPriThreadNormalTask, ENamedThreads::AnyNormalThreadNormalTask};
	for (ENamedThreads::Type Thread : Threads)
	{
		AsyncTask(Thread, [&OnWorker]() {
			if (IsInWorkerThread() && !IsInGameThread())
			{
				OnWorker.fetch_add(1);
			}
		});
	}
	// AsyncTask gives no handle to wait on here, so idleness of the whole system stands in for a
	// join before the counter is read.
	EXPECT_TRUE(WaitUntilIdle(30.0));
	EXPECT_EQ(OnWorker.load(), static_cast<int32>(Threads.size()));
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumPendingGameThreadTasks(), 0);
}

TEST_F(GameThreadQueue, TheEngineLoopChoosesTheGameThread)
{
	std::atomic<bool> bWasGameThread{false};
	std::thread Other([&]() {
		// Attaching takes the role away from the thread that held it, which is why the main thread
		// no longer counts as the game thread after the join.
		FTaskGraphInterface::Get().AttachToGameThread();
		bWasGameThread = IsInGameThread();
	});
	Other.join();
	EXPECT_TRUE(bWasGameThread.load());
	EXPECT_FALSE(IsInGameThread());
	// Takes the role back; without this, SetUp would fail for the tests that follow.
	FTaskGraphInterface::Get().AttachToGameThread();
	EXPECT_TRUE(IsInGameThread());
}

TEST_F(GameThreadQueue, AsyncOnTheMainThreadCompletesWhenPumped)
{
	TFuture<int32> Future = Async(EAsyncExecution::TaskGraphMainThread, []() { return IsInGameThread() ? 42 : -1; });
	EXPECT_FALSE(Future.IsReady());
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
	// Fatal on failure, so Get is not reached with an unfinished future on the thread that does
	// the pumping.
	ASSERT_TRUE(Future.IsReady());
	EXPECT_EQ(Future.Get(), 42);
}

TEST_F(GameThreadQueue, PumpUntilSeesResultsHandedBackFromWorkers)
{
	// A plain bool is enough: the worker only forwards a second task, and that task writes the
	// flag on the same thread that evaluates the condition.
	bool bDelivered = false;
	Launch(
		UE_SOURCE_LOCATION, [&bDelivered]() { AsyncTask(ENamedThreads::GameThread, [&bDelivered]() { bDelivered = true; }); },
		ETaskPriority::BackgroundNormal);
	EXPECT_TRUE(Testing::PumpGameThreadUntil([&bDelivered]() { return bDelivered; }, 30.0));
}

TEST_F(GameThreadQueue, PumpUntilTimesOutInRealTimeWhateverTheTestClockSays)
{
	// Stays in scope for the whole test, so both pumps run under the fake clock: the first must
	// still give up after 0.02 real seconds, the second must still empty the queue.
	FFakeClock Clock;
	EXPECT_FALSE(Testing::PumpGameThreadUntil([]() { return false; }, 0.02));
	AsyncTask(ENamedThreads::GameThread, []() {});
	EXPECT_TRUE(Testing::PumpGameThreadUntilEmpty(30.0));
}
