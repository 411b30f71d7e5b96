#include "SpanAllocator.h"

#include "Misc/AssertionMacros.h"

#include <algorithm>

int32 FSpanAllocator::SearchFreeList(int32 Num)
{
	for (size_t SpanIndex = 0; SpanIndex < FreeSpans.size(); ++SpanIndex)
	{
		FSpan& Span = FreeSpans[SpanIndex];
		if (Span.Num >= Num)
		{
			const int32 Start = Span.Start;
			Span.Start += Num;
			Span.Num -= Num;
			if (Span.Num == 0)
			{
				FreeSpans.erase(FreeSpans.begin() + static_cast<std::ptrdiff_t>(SpanIndex));
			}
			return Start;
		}
	}
	return INDEX_NONE;
}

int32 FSpanAllocator::Allocate(int32 Num)
{
	check(Num >= 1);
	int32 Found = SearchFreeList(Num);
	if (Found == INDEX_NONE && !PendingFrees.empty())
	{
		Consolidate();
		Found = SearchFreeList(Num);
	}
	if (Found == INDEX_NONE)
	{
		Found = CurrentSize;
		CurrentSize += Num;
		MaxSize = std::max(MaxSize, CurrentSize);
	}
	NumAllocated += Num;
	return Found;
}

void FSpanAllocator::Free(int32 Index, int32 Num)
{
	check(Num >= 1 && Index >= 0 && Index + Num <= CurrentSize);
	PendingFrees.push_back({Index, Num});
	NumAllocated -= Num;
}

void FSpanAllocator::Consolidate()
{
	std::vector<FSpan> All;
	All.reserve(FreeSpans.size() + PendingFrees.size());
	All.insert(All.end(), FreeSpans.begin(), FreeSpans.end());
	All.insert(All.end(), PendingFrees.begin(), PendingFrees.end());
	PendingFrees.clear();
	std::sort(All.begin(), All.end(), [](const FSpan& A, const FSpan& B) { return A.Start < B.Start; });

	FreeSpans.clear();
	for (const FSpan& Span : All)
	{
		if (!FreeSpans.empty() && FreeSpans.back().Start + FreeSpans.back().Num == Span.Start)
		{
			FreeSpans.back().Num += Span.Num;
		}
		else
		{
			FreeSpans.push_back(Span);
		}
	}
	// A free run that reaches the end gives the end back, so the used range stays as short as possible.
	if (!FreeSpans.empty() && FreeSpans.back().Start + FreeSpans.back().Num == CurrentSize)
	{
		CurrentSize = FreeSpans.back().Start;
		FreeSpans.pop_back();
	}
}

void FSpanAllocator::Reset()
{
	FreeSpans.clear();
	PendingFrees.clear();
	CurrentSize = 0;
	MaxSize = 0;
	NumAllocated = 0;
}
