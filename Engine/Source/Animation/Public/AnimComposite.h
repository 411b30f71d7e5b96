// A sequence of animation segments played one after another on one track: each segment plays a part of another
// animation (start and end time, rate, repeat count) from its start position on the track. Read-only queries, any
// thread.
#pragma once

#include "AnimSequenceBase.h"
#include "CoreMinimal.h"

#include <vector>

struct FAnimSegment
{
	UAnimSequenceBase* AnimReference = nullptr;
	// Track time at which the segment begins.
	float StartPos = 0.0f;
	// The stretch of AnimReference that plays, in its own seconds.
	float AnimStartTime = 0.0f;
	float AnimEndTime = 0.0f;
	float AnimPlayRate = 1.0f;
	int32 LoopingCount = 1;

	// Track seconds the segment lasts.
	float GetLength() const;
	float GetEndPos() const { return StartPos + GetLength(); }
	// Half open, so a boundary between two segments belongs to the later one.
	bool IsInRange(float TrackPos) const { return TrackPos >= StartPos && TrackPos < GetEndPos(); }
	// The time inside AnimReference that plays at TrackPos (clamped to the segment).
	float ConvertTrackPosToAnimPos(float TrackPos) const;
};

struct FAnimTrack
{
	std::vector<FAnimSegment> AnimSegments;

	// End of the last segment.
	float GetLength() const;
	// First segment whose range holds TrackPos; INDEX_NONE when none does (before the first, at or after the end
	// of the last, or in a gap).
	int32 GetSegmentIndexAtTime(float TrackPos) const;
	const FAnimSegment* GetSegmentAtTime(float TrackPos) const;
};

class UAnimComposite : public UAnimSequenceBase
{
	GENERATED_CLASS(UAnimComposite, UAnimSequenceBase)

public:
	float GetPlayLength() const override { return AnimationTrack.GetLength(); }

	FAnimTrack AnimationTrack;
};
