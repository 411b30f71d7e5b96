#include "SparseArray.h"
#include "SpanAllocator.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TroupeSpanAllocatorTests, HandsOutLowestFreeIndexOnlyAfterAMerge)
{
	FSpanAllocator Allocator;
	for (int32 Expected = 0; Expected < 5; ++Expected)
	{
		EXPECT_EQ(Allocator.Allocate(), Expected);
	}
	Allocator.Free(3);
	Allocator.Free(1);
	// Released indices wait until no free entry is left: the merge happens now and gives the lowest first.
	EXPECT_EQ(Allocator.Allocate(), 1);
	// 3 is in the merged free list already.
	EXPECT_EQ(Allocator.Allocate(), 3);
	EXPECT_EQ(Allocator.Allocate(), 5);

	Allocator.Free(0);
	Allocator.Free(2);
	EXPECT_EQ(Allocator.Allocate(), 0);
	Allocator.Free(4);
	// 2 is still free from the last merge; 4 is pending and not handed out before 2.
	EXPECT_EQ(Allocator.Allocate(), 2);
	EXPECT_EQ(Allocator.Allocate(), 4);
	EXPECT_EQ(Allocator.GetMaxSize(), 6);
	EXPECT_EQ(Allocator.GetNumAllocated(), 6);
}

TEST(TroupeSpanAllocatorTests, HighWaterMarkNeverShrinksWhenTheEndIsFreed)
{
	FSpanAllocator Allocator;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Allocator.Allocate();
	}
	Allocator.Free(3);
	Allocator.Free(2);
	EXPECT_EQ(Allocator.Allocate(), 2);
	EXPECT_EQ(Allocator.GetCurrentSize(), 3);
	EXPECT_EQ(Allocator.GetMaxSize(), 4);
	EXPECT_EQ(Allocator.Allocate(), 3);
	EXPECT_EQ(Allocator.Allocate(), 4);
	EXPECT_EQ(Allocator.GetMaxSize(), 5);
}

TEST(TroupeSpanAllocatorTests, RunsTakeTheFirstFreeSpanThatFits)
{
	FSpanAllocator Allocator;
	EXPECT_EQ(Allocator.Allocate(4), 0);
	EXPECT_EQ(Allocator.Allocate(2), 4);
	EXPECT_EQ(Allocator.Allocate(6), 6);
	Allocator.Free(0, 4);
	Allocator.Free(4, 2);
	// The two freed runs merge into one of six.
	EXPECT_EQ(Allocator.Allocate(5), 0);
	EXPECT_EQ(Allocator.Allocate(2), 12);
	EXPECT_EQ(Allocator.Allocate(1), 5);
}

TEST(TroupeSparseArrayTests, IndicesStayAndFreedOnesAreReused)
{
	TSparseArray<std::string> Array;
	EXPECT_EQ(Array.Add("a"), 0);
	EXPECT_EQ(Array.Add("b"), 1);
	EXPECT_EQ(Array.Add("c"), 2);
	Array.RemoveAt(1);
	EXPECT_FALSE(Array.IsValidIndex(1));
	EXPECT_EQ(Array[2], "c");
	EXPECT_EQ(Array.Add("d"), 1);
	std::vector<std::string> Visited;
	Array.ForEach([&](int32, std::string& Value) { Visited.push_back(Value); });
	EXPECT_EQ(Visited, (std::vector<std::string>{"a", "d", "c"}));
	EXPECT_EQ(Array.Num(), 3);
	Array.Empty();
	EXPECT_EQ(Array.Add("e"), 0);
}
