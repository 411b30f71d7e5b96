// What the animation step needs of each sequence that instances play directly (not through a composite or a
// transition): its play length and where its baked frames lie, in one flat array indexed by the small id that
// FTroupeInstanceAnimState::PlayId holds. Owned by ATroupeWorld; game thread. Ids are never reused: an entry stays
// tied to the collection and sequence object it was made for, so a stale id can only ever say "take the full step".
#pragma once

#include "CoreTypes.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class UAnimSequenceBase;
class UTroupeAnimCollection;

struct FTroupePlayEntry
{
	// Play length in seconds, or -1 when the entry cannot be stepped here this frame (collection or sequence gone,
	// data not baked, the collection's sequence replaced, notifies to query, zero length): no time passes the
	// range check against it.
	float Length = -1.0f;
	int32 FirstFrame = 0;
	int32 Frequency = 0;
	int32 FrameCount = 0;
};
static_assert(sizeof(FTroupePlayEntry) == 16);

class FTroupePlayTable
{
public:
	static constexpr uint16 NoId = 0xFFFF;

	// The id for an instance that plays Animation as sequence SequenceIndex of Collection (the caller checked that
	// the collection lists exactly that object there and that it is a plain sequence); NoId when the table is full.
	uint16 FindOrAdd(UTroupeAnimCollection* Collection, uint16 SequenceIndex, UAnimSequenceBase* Animation);
	// Re-reads every entry from its collection and sequence: once per pass, before the entries are read.
	void Refresh();
	const FTroupePlayEntry* GetEntries() const { return Entries.data(); }
	size_t Num() const { return Entries.size(); }
	void Empty();

private:
	struct FSource
	{
		TWeakObjectPtr<UTroupeAnimCollection> Collection;
		TWeakObjectPtr<UAnimSequenceBase> Sequence;
		uint16 SequenceIndex = 0;
	};
	// One per collection that has entries: the current id of each of its sequence indices (NoId until played).
	struct FCollectionIds
	{
		TWeakObjectPtr<UTroupeAnimCollection> Collection;
		std::vector<uint16> Ids;
	};
	static FTroupePlayEntry Read(const FSource& Source);

	std::vector<FTroupePlayEntry> Entries;
	std::vector<FSource> Sources;
	std::vector<FCollectionIds> Collections;
};
