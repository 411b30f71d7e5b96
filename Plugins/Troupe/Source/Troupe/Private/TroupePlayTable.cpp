#include "TroupePlayTable.h"

#include "AnimSequence.h"
#include "TroupeAnimCollection.h"

#include <cmath>

uint16 FTroupePlayTable::FindOrAdd(UTroupeAnimCollection* Collection, uint16 SequenceIndex, UAnimSequenceBase* Animation)
{
	FCollectionIds* Ids = nullptr;
	for (FCollectionIds& Candidate : Collections)
	{
		// Get() rather than an address compare: a new collection at a freed one's address is another collection.
		if (Candidate.Collection.Get() == Collection)
		{
			Ids = &Candidate;
			break;
		}
	}
	if (Ids == nullptr)
	{
		// A destroyed collection's row is no longer found; its entries stay (their ids may still be held) and read
		// as not steppable.
		Ids = &Collections.emplace_back();
		Ids->Collection = Collection;
	}
	if (SequenceIndex >= Ids->Ids.size())
	{
		Ids->Ids.resize(static_cast<size_t>(SequenceIndex) + 1, NoId);
	}
	uint16& Id = Ids->Ids[SequenceIndex];
	if (Id != NoId && Sources[Id].Sequence.Get() == Animation)
	{
		return Id;
	}
	// First play of this sequence, or the collection now lists another object there (the old entry keeps its
	// object, so instances still holding its id are not stepped with the new one's frames).
	if (Entries.size() >= NoId)
	{
		return NoId;
	}
	Id = static_cast<uint16>(Entries.size());
	Sources.push_back({Collection, Animation, SequenceIndex});
	Entries.push_back(Read(Sources.back()));
	return Id;
}

void FTroupePlayTable::Refresh()
{
	for (size_t Id = 0; Id < Entries.size(); ++Id)
	{
		Entries[Id] = Read(Sources[Id]);
	}
}

void FTroupePlayTable::Empty()
{
	Entries.clear();
	Sources.clear();
	Collections.clear();
}

FTroupePlayEntry FTroupePlayTable::Read(const FSource& Source)
{
	FTroupePlayEntry Entry;
	const UTroupeAnimCollection* Collection = Source.Collection.Get();
	UAnimSequenceBase* Sequence = Source.Sequence.Get();
	if (Collection == nullptr || Sequence == nullptr || !Collection->IsAnimationDataReady() ||
		Source.SequenceIndex >= Collection->Sequences.size())
	{
		return Entry;
	}
	const FTroupeSequenceDef& Def = Collection->Sequences[Source.SequenceIndex];
	if (Def.Sequence != Sequence || Sequence->GetClass() != UAnimSequence::StaticClass() || !Sequence->GetNotifies().empty())
	{
		return Entry;
	}
	const float Length = Sequence->GetPlayLength();
	if (!std::isfinite(Length) || !(Length > 0.0f))
	{
		return Entry;
	}
	Entry.Length = Length;
	Entry.FirstFrame = Def.AnimationFrameIndex;
	Entry.Frequency = Def.BakedSampleFrequency;
	Entry.FrameCount = Def.AnimationFrameCount;
	return Entry;
}
