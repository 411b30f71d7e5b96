#include "SpanAllocator.h"

#include "Misc/AssertionMacros.h"

#include <algorithm>
#include <bit>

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

int32 FSpanAllocator::AllocateSearching(int32 Num)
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

void FSpanAllocator::GrowPendingFrees()
{
	PendingFrees.reserve(std::max<size_t>(64, 2 * PendingFrees.capacity()));
}

void FSpanAllocator::Consolidate()
{
	// Many frees over a short used range (the instance store after a burst of destructions): marking them in a
	// bitmap and reading the runs back in order costs a pass over CurrentSize / 64 words instead of a sort.
	if (CurrentSize > 0 && static_cast<size_t>(CurrentSize) / 64 <= 4 * PendingFrees.size())
	{
		ConsolidateWithBitmap();
		return;
	}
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

void FSpanAllocator::ConsolidateWithBitmap()
{
	// The bitmap covers only the words between the lowest and the highest free index: a burst of frees near the
	// end of a long used range marks and scans a few words, not the whole range.
	int64 Low = CurrentSize;
	int64 High = 0;
	for (const std::vector<FSpan>* List : {&FreeSpans, &PendingFrees})
	{
		for (const FSpan& Span : *List)
		{
			Low = std::min<int64>(Low, Span.Start);
			High = std::max<int64>(High, static_cast<int64>(Span.Start) + Span.Num);
		}
	}
	if (Low >= High)
	{
		PendingFrees.clear();
		return;
	}
	const int64 Base = Low / 64 * 64;
	const size_t NumWords = static_cast<size_t>((High - Base + 63) / 64);
	std::vector<uint64> Free(NumWords, 0);
	const auto Mark = [&Free, Base](const FSpan& Span) {
		// Offsets from Base are never negative, so the word and bit come from unsigned shifts and masks.
		uint64 Index = static_cast<uint64>(Span.Start - Base);
		if (Span.Num == 1)
		{
			// The instance store frees one slot at a time: one bit.
			Free[Index / 64] |= uint64(1) << (Index % 64);
			return;
		}
		for (const uint64 End = Index + static_cast<uint64>(Span.Num); Index < End;)
		{
			const uint64 Bit = Index % 64;
			const uint64 Count = std::min<uint64>(64 - Bit, End - Index);
			const uint64 Mask = Count == 64 ? ~uint64(0) : ((uint64(1) << Count) - 1) << Bit;
			Free[Index / 64] |= Mask;
			Index += Count;
		}
	};
	for (const FSpan& Span : FreeSpans)
	{
		Mark(Span);
	}
	for (const FSpan& Span : PendingFrees)
	{
		Mark(Span);
	}
	PendingFrees.clear();
	FreeSpans.clear();
	// Indices below are relative to Base; the runs end at High at the latest.
	const int64 Limit = High - Base;
	int64 Index = Low - Base;
	while (Index < Limit)
	{
		const size_t Word = static_cast<size_t>(Index) / 64;
		const uint64 Bits = Free[Word] >> (Index % 64);
		if (Bits == 0)
		{
			Index = static_cast<int64>(Word + 1) * 64;
			continue;
		}
		Index += std::countr_zero(Bits);
		// The run of free cells starting here, possibly across words.
		const int64 Start = Index;
		while (Index < Limit)
		{
			const uint64 Rest = ~(Free[static_cast<size_t>(Index) / 64] >> (Index % 64));
			const int64 Ones = Rest == 0 ? 64 - Index % 64 : std::min<int64>(std::countr_zero(Rest), 64 - Index % 64);
			Index += Ones;
			if (Ones < 64 - (Index - Ones) % 64)
			{
				break;
			}
		}
		Index = std::min<int64>(Index, Limit);
		FreeSpans.push_back({static_cast<int32>(Start + Base), static_cast<int32>(Index - Start)});
	}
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
