// Hands out runs of consecutive indices from a growing range: the instance store's slot indices (runs of one) and
// later the frame runs of the transition region. Lowest fitting free run first; freed runs are only reused after the
// next merge, which happens when an allocation finds no fitting free run. Not thread-safe: owned by one thread.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"

#include <vector>

class FSpanAllocator
{
public:
	// Returns the first index of Num consecutive indices (Num >= 1).
	int32 Allocate(int32 Num = 1)
	{
		// Nothing free and nothing to merge: the range grows. Inline, as the instance store allocates one slot at a
		// time.
		if (FreeSpans.empty() && PendingFrees.empty() && Num >= 1)
		{
			const int32 Found = CurrentSize;
			CurrentSize += Num;
			MaxSize = MaxSize > CurrentSize ? MaxSize : CurrentSize;
			NumAllocated += Num;
			return Found;
		}
		return AllocateSearching(Num);
	}
	// Gives back the run [Index, Index + Num). It joins the pending list and is merged at the next allocation that
	// finds no fitting free run.
	[[gnu::always_inline]] void Free(int32 Index, int32 Num = 1)
	{
		check(Num >= 1 && Index >= 0 && Index + Num <= CurrentSize);
		// Growing the list is out of line, so what is left here inlines into the instance store's release.
		if (PendingFrees.size() == PendingFrees.capacity()) [[unlikely]]
		{
			GrowPendingFrees();
		}
		PendingFrees.push_back({Index, Num});
		NumAllocated -= Num;
	}
	// Forget everything (sizes included).
	void Reset();

	// One past the highest index ever handed out; it never shrinks (grow-only mode).
	int32 GetMaxSize() const { return MaxSize; }
	// One past the highest index of the used range; shrinks when a merged free run reaches it.
	int32 GetCurrentSize() const { return CurrentSize; }
	int32 GetNumAllocated() const { return NumAllocated; }
	int32 GetNumFreeSpans() const { return static_cast<int32>(FreeSpans.size()); }
	int32 GetNumPendingFrees() const { return static_cast<int32>(PendingFrees.size()); }

private:
	struct FSpan
	{
		int32 Start = 0;
		int32 Num = 0;
	};

	int32 AllocateSearching(int32 Num);
	void GrowPendingFrees();
	int32 SearchFreeList(int32 Num);
	void Consolidate();
	void ConsolidateWithBitmap();

	std::vector<FSpan> FreeSpans; // sorted by Start, no two adjacent
	std::vector<FSpan> PendingFrees; // in release order
	int32 CurrentSize = 0;
	int32 MaxSize = 0;
	int32 NumAllocated = 0;
};
