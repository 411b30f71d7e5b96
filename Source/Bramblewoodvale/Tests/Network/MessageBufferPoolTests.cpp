/*
 * Checks the buffer pool's lending rules: 200 buffers at the start, last in first out, a limit on
 * how many are kept, and no buffer lent twice at once. Each test gets a fresh pool from the
 * fixture's game instance, borrows with AcquireBuffer, returns with ReleaseBuffer and then
 * compares the free count.
 */
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/NetworkTestFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using NetworkTest::FTestGameInstance;

namespace
{
class MessageBufferPoolTest : public ::testing::Test
{
protected:
	// The false leaves out the world, which the pool does not need. Game precedes Pool because
	// Pool is looked up in it.
	FTestGameInstance Game{{UMessageBufferPoolSubsystem::StaticClass()}, false};
	UMessageBufferPoolSubsystem* Pool = Game.Get<UMessageBufferPoolSubsystem>();
};
} // namespace

TEST_F(MessageBufferPoolTest, LendsTwoHundredDistinctEmptyBuffers)
{
	// A set, so that a buffer handed out twice would leave it with fewer than 200 entries.
	std::set<std::vector<uint8>*> Lent;
	for (int32 Index = 0; Index < 200; ++Index)
	{
		std::vector<uint8>* Buffer = Pool->AcquireBuffer();
		ASSERT_NE(Buffer, nullptr);
		EXPECT_TRUE(Buffer->empty());
		EXPECT_GE(Buffer->capacity(), 8192u);
		Lent.insert(Buffer);
	}
	EXPECT_EQ(Lent.size(), 200u);
	// The 201st request gets null; the pool does not grow on demand.
	EXPECT_EQ(Pool->AcquireBuffer(), nullptr);
	for (std::vector<uint8>* Buffer : Lent)
	{
		Pool->ReleaseBuffer(Buffer);
	}
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}

TEST_F(MessageBufferPoolTest, LastReleasedIsLentFirst)
{
	std::vector<uint8>* First = Pool->AcquireBuffer();
	std::vector<uint8>* Second = Pool->AcquireBuffer();
	// Gives the buffer 100 bytes of content, so the check for emptiness below shows that the pool
	// cleared it between two loans.
	First->assign(100, 1);
	Pool->ReleaseBuffer(First);
	EXPECT_EQ(Pool->AcquireBuffer(), First);
	EXPECT_TRUE(First->empty());
	Pool->ReleaseBuffer(Second);
	Pool->ReleaseBuffer(First);
}

TEST_F(MessageBufferPoolTest, OverflowDestroysAndNullIsIgnored)
{
	Pool->ReleaseBuffer(nullptr);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
	// A heap array the pool never lent is accepted, and destroyed because the pool is full (ASan checks the free).
	Pool->ReleaseBuffer(new std::vector<uint8>(10));
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}

TEST_F(MessageBufferPoolTest, InitializeBufferPoolAppendsAndLowersTheLimit)
{
	// The ten new buffers join the 200 already there, which makes 210.
	Pool->InitializeBufferPool(10, 1024);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 210);
	std::vector<uint8>* Newest = Pool->AcquireBuffer();
	// The 1024 capacity shows that the buffers added last are lent first.
	EXPECT_EQ(Newest->capacity(), 1024u);
	// 209 left, more than the new limit of 10: a returned buffer is destroyed.
	Pool->ReleaseBuffer(Newest);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 209);
}

TEST_F(MessageBufferPoolTest, EightThreadsBorrowAndReturn)
{
	std::vector<std::thread> Threads;
	std::atomic<int32> Overlaps{0};
	for (int32 ThreadIndex = 0; ThreadIndex < 8; ++ThreadIndex)
	{
		Threads.emplace_back([this, ThreadIndex, &Overlaps]() {
			for (int32 Round = 0; Round < 5000; ++Round)
			{
				std::vector<uint8>* Buffer = Pool->AcquireBuffer();
				if (Buffer == nullptr)
				{
					continue;
				}
				// A buffer lent twice at once would show another thread's mark.
				Buffer->assign(4, static_cast<uint8>(ThreadIndex));
				// The first and last of the four bytes are compared, so a mark partly overwritten
				// by another thread is noticed too.
				if ((*Buffer)[0] != ThreadIndex || (*Buffer)[3] != ThreadIndex)
				{
					Overlaps.fetch_add(1);
				}
				Pool->ReleaseBuffer(Buffer);
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Overlaps.load(), 0);
	// Read after all joins: 40,000 rounds of borrowing must have neither lost nor duplicated a
	// buffer.
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}
