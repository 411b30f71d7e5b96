#include "SparseArray.h"
#include "SpanAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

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

TEST(TroupeSpanAllocatorTests, MergingManyFreesKeepsFirstFitOrderAndShrinksTheEnd)
{
	// Enough frees over a short range that they merge through the bitmap; the results are those of a sorted merge.
	struct FCase
	{
		const char* Name;
		int32 Live;
		std::vector<std::pair<int32, int32>> Frees;
		std::vector<int32> Requests;
		std::vector<int32> Expected;
		int32 SizeAfter;
	};
	const std::vector<FCase> Cases = {
		{"adjacent runs join", 40, {{8, 2}, {5, 3}, {20, 10}}, {4, 3, 1, 1}, {5, 20, 9, 23}, 40},
		{"a run across a word edge", 200, {{60, 10}, {120, 8}}, {10, 8, 1}, {60, 120, 200}, 201},
		{"the last run gives the end back", 100, {{90, 10}, {10, 1}, {11, 1}}, {2, 5}, {10, 90}, 95},
		{"everything freed", 70, {{0, 70}}, {3}, {0}, 3},
		{"frees far from the start", 200, {{130, 5}, {190, 10}}, {5, 10, 1}, {130, 190, 200}, 201},
		{"far runs across a word edge", 300, {{250, 20}, {100, 1}}, {20, 1, 1}, {250, 100, 300}, 301},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FSpanAllocator Allocator;
		Allocator.Allocate(Case.Live);
		for (const auto& [Start, Num] : Case.Frees)
		{
			Allocator.Free(Start, Num);
		}
		std::vector<int32> Got;
		for (const int32 Request : Case.Requests)
		{
			Got.push_back(Allocator.Allocate(Request));
		}
		EXPECT_EQ(Got, Case.Expected);
		EXPECT_EQ(Allocator.GetCurrentSize(), Case.SizeAfter);
	}

	// A thousand single frees in shuffled order come back lowest first.
	FSpanAllocator Store;
	for (int32 Index = 0; Index < 2000; ++Index)
	{
		Store.Allocate(1);
	}
	std::vector<int32> Order;
	for (int32 Index = 0; Index < 2000; Index += 2)
	{
		Order.push_back(Index);
	}
	std::mt19937 Random(11);
	std::shuffle(Order.begin(), Order.end(), Random);
	for (const int32 Index : Order)
	{
		Store.Free(Index, 1);
	}
	for (int32 Expected = 0; Expected < 2000; Expected += 2)
	{
		ASSERT_EQ(Store.Allocate(1), Expected);
	}
	EXPECT_EQ(Store.Allocate(1), 2000);
}
