/*
 * Exercises the locks, events and atomic counters with real threads. Lock tests probe from a
 * second thread, or let several threads update a plain integer whose final value shows lost
 * updates. Event tests cover timeouts, automatic reset and manual reset. Threads are joined before
 * the locals they capture by reference go out of scope, and before totals are read.
 */
#include "HAL/CriticalSection.h"
#include "HAL/PlatformProcess.h"
#include "HAL/ThreadSafeCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
	FCriticalSection Section;
	int64 Counter = 0; // guarded by Section
	const auto AddNested = [&] {
		FScopeLock Outer(&Section);
		FScopeLock Inner(&Section); // recursion must not deadlock
		++Counter;
	};
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&] {
			for (int32 I = 0; I < 5000; ++I)
			{
				AddNested();
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	// 4 threads * 5000 calls. A lost update would leave the plain integer lower.
	EXPECT_EQ(Counter, 20000);
}

TEST(CriticalSection, ScopeLockUnlocksEarlyAndOnScopeExit)
{
	FCriticalSection Section;
	{
		FScopeLock Lock(&Section);
		// The attempt has to come from another thread, because the section is recursive and its
		// owner would succeed.
		std::thread Other([&] { EXPECT_FALSE(Section.TryLock()); });
		Other.join();
		Lock.Unlock();
		std::thread After([&] {
			EXPECT_TRUE(Section.TryLock());
			Section.Unlock();
		});
		After.join();
	}
	// The scope has ended after an early Unlock, and the section must still be free for others.
	std::thread Free([&] {
		EXPECT_TRUE(Section.TryLock());
		Section.Unlock();
	});
	Free.join();
}

TEST(RWLock, ReadersShareWritersExclude)
{
	FRWLock Lock;
	{
		FReadScopeLock ReadA(Lock);
		std::thread Reader([&] {
			EXPECT_TRUE(Lock.TryReadLock());
			// The reader gives back its own share first, so the write attempt below fails because
			// of ReadA alone.
			Lock.ReadUnlock();
			EXPECT_FALSE(Lock.TryWriteLock());
		});
		Reader.join();
	}
	int64 Value = 0; // guarded by Lock
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&, T] {
			for (int32 I = 0; I < 2000; ++I)
			{
				// Adding T staggers the threads, so writes meet reads. Each thread writes on 500
				// of its 2000 turns, which makes 4 * 500 = 2000 in total.
				if ((I + T) % 4 == 0)
				{
					FWriteScopeLock Write(Lock);
					++Value;
				}
				else
				{
					FReadScopeLock Read(Lock);
					EXPECT_GE(Value, 0);
				}
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Value, 2000);
}

TEST(Event, TimedWaitTimesOutWhenNotTriggered)
{
	FEvent Event;
	EXPECT_FALSE(Event.Wait(0u));
	EXPECT_FALSE(Event.Wait(20u));
}

TEST(Event, AutoResetReleasesOneWaitPerTrigger)
{
	FEvent Event(EEventMode::AutoReset);
	// A trigger with nobody waiting is kept for the next wait.
	Event.Trigger();
	EXPECT_TRUE(Event.Wait(0u));
	EXPECT_FALSE(Event.Wait(0u)); // consumed

	std::atomic<int32> Woken{0};
	std::vector<std::thread> Waiters;
	for (int32 T = 0; T < 3; ++T)
	{
		Waiters.emplace_back([&] {
			Event.Wait();
			++Woken;
		});
	}
	for (int32 T = 0; T < 3; ++T)
	{
		// Two triggers in quick succession could merge into one signal. A waiter would then stay
		// in its untimed Wait and the join would never return.
		Event.Trigger();
		// Each trigger wakes exactly one: wait until it has been consumed before the next.
		while (Woken.load() < T + 1)
		{
			FPlatformProcess::YieldThread();
		}
	}
	for (std::thread& Waiter : Waiters)
	{
		Waiter.join();
	}
	EXPECT_EQ(Woken.load(), 3);
}

TEST(Event, ManualResetStaysSignalledAndWakesAll)
{
	FEvent Event(EEventMode::ManualReset);
	EXPECT_TRUE(Event.IsManualReset());
	std::atomic<int32> Woken{0};
	std::vector<std::thread> Waiters;
	for (int32 T = 0; T < 4; ++T)
	{
		Waiters.emplace_back([&] {
			// The long limit turns a missed wake-up into a failure instead of a hang.
			EXPECT_TRUE(Event.Wait(60000u));
			++Woken;
		});
	}
	// Some threads may not be waiting yet. The event stays signalled, so late arrivals pass as
	// well.
	Event.Trigger();
	for (std::thread& Waiter : Waiters)
	{
		Waiter.join();
	}
	EXPECT_EQ(Woken.load(), 4);
	EXPECT_TRUE(Event.Wait(0u));
	EXPECT_TRUE(Event.Wait(0u));
	Event.Reset();
	EXPECT_FALSE(Event.Wait(0u));
}

TEST(Event, TriggerFromAnotherThreadWakesTimedWait)
{
	FEvent* Event = FPlatformProcess::GetSynchEventFromPool(false);
	std::thread Trigger([Event] { Event->Trigger(); });
	EXPECT_TRUE(Event->Wait(60000u));
	// Wait may return while the other thread is still inside Trigger, so the join must come before
	// the event goes back to the pool.
	Trigger.join();
	FPlatformProcess::ReturnSynchEventToPool(Event);
}

TEST(ThreadSafeCounter, ReturnsNewValuesAcrossThreads)
{
	FThreadSafeCounter Counter;
	// Increment, Add and Decrement return the new value, while Set and Reset return the old one:
	// Set(10) gives 5, then Reset gives 10 and leaves 0.
	EXPECT_EQ(Counter.Increment(), 1);
	EXPECT_EQ(Counter.Add(5), 6);
	EXPECT_EQ(Counter.Decrement(), 5);
	EXPECT_EQ(Counter.Set(10), 5);
	EXPECT_EQ(Counter.Reset(), 10);
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&] {
			for (int32 I = 0; I < 1000; ++I)
			{
				Counter.Increment();
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Counter.GetValue(), 4000);
	FThreadSafeBool Flag;
	// AtomicSet returns the previous state, here false.
	EXPECT_FALSE(Flag.AtomicSet(true));
	EXPECT_TRUE(static_cast<bool>(Flag));
}
} // namespace
