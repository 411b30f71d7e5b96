/*
 * Tests weak and strong object pointers, first on one thread and then across several. A weak
 * pointer follows an object without holding it; Pin turns it into a strong one or fails. A strong
 * pointer does not stop destruction from beginning, but it delays FinishDestroy and the freeing
 * until the last holder lets go. The tests see this through the live-object count, the recorder's
 * NumFinished and the Alive marker, which the destructor of UTestObject sets to 0.
 */
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <unordered_set>

TEST(WeakObjectPtr, FollowsTheObjectAndKeepsItsIdentityAfterwards)
{
	UTestChild* Object = NewObject<UTestChild>();
	TWeakObjectPtr<UTestChild> Weak(Object);
	TWeakObjectPtr<UTestObject> AsBase = Weak;
	TWeakObjectPtr<UTestChild> Empty;
	EXPECT_EQ(Weak.Get(), Object);
	EXPECT_EQ(AsBase.Get(), Object);
	EXPECT_TRUE(Weak.IsValid());
	EXPECT_FALSE(Weak.IsStale());
	EXPECT_FALSE(Empty.IsValid());
	// Stale means that there once was an object. A pointer that was never set is null but not
	// stale.
	EXPECT_FALSE(Empty.IsStale());
	EXPECT_TRUE(Empty == nullptr);
	EXPECT_EQ(Weak->Value, 7);

	std::unordered_set<TWeakObjectPtr<UTestChild>> Set{Weak};
	const TWeakObjectPtr<UTestChild> Copy = Weak;
	Object->ConditionalBeginDestroy();

	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_EQ(Copy.Get(), nullptr);
	EXPECT_EQ(AsBase.Get(), nullptr);
	EXPECT_TRUE(Weak.IsStale());
	EXPECT_TRUE(Weak == nullptr);
	EXPECT_FALSE(Weak.Pin());
	// Hash and equality still name the same (gone) object, so a map keyed by it can still be cleaned up.
	EXPECT_TRUE(Copy == Weak);
	EXPECT_EQ(Set.count(Copy), 1u);
	// Forgets the old identity too, so the pointer is like one that was never set.
	Weak.Reset();
	EXPECT_FALSE(Weak.IsStale());
}

TEST(WeakObjectPtr, APinKeepsTheMemoryUntilReleased)
{
	const int32 LiveBefore = GetNumLiveObjects();
	const int32 FinishedBefore = FDestroyRecorder::Get().NumFinished.load();
	UTestObject* Object = NewObject<UTestObject>();
	TWeakObjectPtr<UTestObject> Weak(Object);

	TStrongObjectPtr<UTestObject> Pinned = Weak.Pin();
	ASSERT_TRUE(Pinned);
	Object->ConditionalBeginDestroy();
	// Destroyed for everyone else, but still readable through the pin.
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_FALSE(Weak.Pin());
	// IsValid is about the object's state and not about the pointer, which is still set and may be
	// read through.
	EXPECT_FALSE(Pinned.IsValid());
	// The destructor would have stored 0, so the marker shows that it has not run.
	EXPECT_EQ(Pinned->Alive.load(), 0xA11FEu);
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 1);

	// With two holders, releasing the first must change nothing; the object finishes when Second
	// lets go.
	TStrongObjectPtr<UTestObject> Second = Pinned;
	Pinned.Reset();
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 1);
	Second = nullptr;
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + 1);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
}

TEST(WeakObjectPtr, AnInnerObjectKeepsItsOuterInMemory)
{
	UTestObject* Outer = NewObject<UTestObject>(nullptr, "KeptOuter");
	UTestObject* Inner = NewObject<UTestObject>(Outer);
	TStrongObjectPtr<UTestObject> PinnedInner(Inner);
	Outer->ConditionalBeginDestroy();
	// The outer is destroyed but not freed, so the pinned inner can still look at it.
	ASSERT_EQ(PinnedInner->GetOuter(), Outer);
	EXPECT_EQ(PinnedInner->GetOuter()->GetName(), "KeptOuter");
	EXPECT_FALSE(IsValid(PinnedInner->GetOuter()));
	const int32 LiveWithBoth = GetNumLiveObjects();
	PinnedInner.Reset();
	// Both go at once: the pin was all that kept the inner, and the inner was all that kept the
	// outer.
	EXPECT_EQ(GetNumLiveObjects(), LiveWithBoth - 2);
}

TEST(StrongObjectPtr, HoldsAGarbageObjectButNotADestroyedOne)
{
	UTestObject* Object = NewObject<UTestObject>();
	Object->MarkAsGarbage();
	TStrongObjectPtr<UTestObject> Strong(Object);
	EXPECT_EQ(Strong.Get(), Object);
	EXPECT_FALSE(Strong.IsValid());
	TWeakObjectPtr<UTestObject> FromStrong(Strong);
	EXPECT_FALSE(FromStrong.IsValid());
	EXPECT_EQ(FromStrong.Get(true), Object);
	Object->ConditionalBeginDestroy();
	// Object can still be passed because Strong holds its memory. A new strong pointer
	// nevertheless comes out empty, as destruction has already begun.
	EXPECT_EQ(TStrongObjectPtr<UTestObject>(Object).Get(), nullptr);
	EXPECT_EQ(Strong->Alive.load(), 0xA11FEu);
}

// Readers pin and use objects while the main thread destroys them; under TSan and ASan this shows that a pin
// either fails or keeps the object intact, and that every object is finished exactly once.
TEST(WeakObjectPtrThreads, PinWhileAnotherThreadDestroys)
{
	constexpr int32 NumObjects = 200;
	constexpr int32 NumReaders = 4;
	const int32 LiveBefore = GetNumLiveObjects();
	const int32 FinishedBefore = FDestroyRecorder::Get().NumFinished.load();

	UTestObject* Outer = NewObject<UTestObject>();
	std::vector<UTestObject*> Objects;
	std::vector<TWeakObjectPtr<UTestObject>> Weaks;
	for (int32 Index = 0; Index < NumObjects; ++Index)
	{
		Objects.push_back(NewObject<UTestObject>(Outer));
		Weaks.emplace_back(Objects.back());
	}

	std::atomic<bool> bStop{false};
	std::atomic<int64> SuccessfulPins{0};
	std::atomic<int32> BadReads{0};
	std::atomic<int32> ReadersStarted{0};
	std::vector<std::thread> Readers;
	for (int32 Reader = 0; Reader < NumReaders; ++Reader)
	{
		Readers.emplace_back([&, Reader] {
			ReadersStarted.fetch_add(1);
			while (!bStop.load())
			{
				// The start is staggered but the ranges overlap: reader 0 visits 0 to 199, reader
				// 3 visits 3 to 199, so several readers can pin the same object at once.
				for (int32 Index = Reader; Index < NumObjects; Index += 1)
				{
					// The pin lasts until the end of this if statement. If the main thread
					// destroys the object meanwhile, letting go here finishes it on the reader's
					// thread.
					if (TStrongObjectPtr<UTestObject> Pinned = Weaks[Index].Pin())
					{
						if (Pinned->Alive.load() != 0xA11FEu || Pinned->Value != 7)
						{
							BadReads.fetch_add(1);
						}
						Pinned->Hits.fetch_add(1);
						SuccessfulPins.fetch_add(1);
					}
				}
			}
		});
	}
	// Without this wait the main thread could destroy everything before a single reader had
	// started.
	while (ReadersStarted.load() < NumReaders)
	{
		std::this_thread::yield();
	}
	for (UTestObject* Object : Objects)
	{
		Object->ConditionalBeginDestroy();
	}
	Outer->ConditionalBeginDestroy();
	for (const TWeakObjectPtr<UTestObject>& Weak : Weaks)
	{
		EXPECT_FALSE(Weak.Pin());
	}
	bStop = true;
	// A reader may still hold the last pin, so the counts below are exact only after all readers
	// have ended.
	for (std::thread& Reader : Readers)
	{
		Reader.join();
	}

	EXPECT_EQ(BadReads.load(), 0);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
	// The 200 objects plus Outer: 201 finishes, so none was missed or finished twice.
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + NumObjects + 1);
}

TEST(WeakObjectPtrThreads, TheLastPinFinishesTheObjectOnItsOwnThread)
{
	UTestObject* Object = NewObject<UTestObject>();
	TWeakObjectPtr<UTestObject> Weak(Object);
	std::mutex Mutex;
	std::condition_variable Changed;
	bool bPinned = false;
	bool bDestroyed = false;
	std::thread::id WorkerId;
	std::thread::id FinishedOn;

	std::thread Worker([&] {
		TStrongObjectPtr<UTestObject> Pinned = Weak.Pin();
		WorkerId = std::this_thread::get_id();
		{
			std::unique_lock Lock(Mutex);
			bPinned = Pinned.IsValid();
			Changed.notify_all();
			// The predicate covers spurious wake-ups and the case that bDestroyed was set before
			// the wait began.
			Changed.wait(Lock, [&] { return bDestroyed; });
		}
		// Drops the "Begin" entry which the main thread recorded before setting bDestroyed, so the
		// next Take shows just what Reset causes.
		FDestroyRecorder::Get().Take();
		Pinned.Reset();
		std::vector<std::string> Entries = FDestroyRecorder::Get().Take();
		if (Entries.size() == 1 && Entries[0].rfind("Finish:", 0) == 0)
		{
			FinishedOn = std::this_thread::get_id();
		}
	});
	{
		std::unique_lock Lock(Mutex);
		Changed.wait(Lock, [&] { return bPinned; });
	}
	// The worker's pin keeps Object alive through this call, so here it begins its destruction but
	// cannot finish.
	Object->ConditionalBeginDestroy();
	{
		std::lock_guard Lock(Mutex);
		bDestroyed = true;
		Changed.notify_all();
	}
	// WorkerId and FinishedOn are plain variables; the join makes them readable here. If the
	// expected entry was absent, FinishedOn keeps its default id and the check fails.
	Worker.join();
	EXPECT_EQ(FinishedOn, WorkerId);
}
