/*
 * Maps a time on a composite track to a time inside the animation that plays there. A track picks
 * the first segment covering the time, and that segment accounts for its start offset, play rate,
 * looping and direction.
 */
#include "AnimComposite.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UAnimComposite);

float FAnimSegment::GetLength() const
{
	const float Rate = std::abs(AnimPlayRate);
	const float Span = AnimEndTime - AnimStartTime;
	// Written as !(x > 0) so that NaN also counts as empty. Two loops of a 3 s span at rate -1.5
	// last 2 * 3 / 1.5 = 4 s.
	if (!(Rate > 0.0f) || !(Span > 0.0f) || LoopingCount <= 0)
	{
		return 0.0f;
	}
	return static_cast<float>(LoopingCount) * Span / Rate;
}

float FAnimSegment::ConvertTrackPosToAnimPos(float TrackPos) const
{
	const float Span = AnimEndTime - AnimStartTime;
	const float Length = GetLength();
	if (!(Length > 0.0f))
	{
		return AnimStartTime;
	}
	// If that segment starts at 1, position 3.5 gives Elapsed 2.5, Played 3.75 and Local 0.75;
	// being reversed, it shows 0.75 s before AnimEndTime.
	const float Elapsed = std::clamp(TrackPos - StartPos, 0.0f, Length);
	const float Played = Elapsed * std::abs(AnimPlayRate);
	// The very end of the segment shows its last time, not the wrap to its first.
	float Local = Played >= Span * static_cast<float>(LoopingCount) ? Span : std::fmod(Played, Span);
	Local = std::clamp(Local, 0.0f, Span);
	return AnimPlayRate < 0.0f ? AnimEndTime - Local : AnimStartTime + Local;
}

float FAnimTrack::GetLength() const
{
	float Length = 0.0f;
	for (const FAnimSegment& Segment : AnimSegments)
	{
		Length = std::max(Length, Segment.GetEndPos());
	}
	return Length;
}

int32 FAnimTrack::GetSegmentIndexAtTime(float TrackPos) const
{
	for (size_t Index = 0; Index < AnimSegments.size(); ++Index)
	{
		if (AnimSegments[Index].IsInRange(TrackPos))
		{
			return static_cast<int32>(Index);
		}
	}
	return INDEX_NONE;
}

const FAnimSegment* FAnimTrack::GetSegmentAtTime(float TrackPos) const
{
	const int32 Index = GetSegmentIndexAtTime(TrackPos);
	// The pointer goes stale when AnimSegments changes.
	return Index == INDEX_NONE ? nullptr : &AnimSegments[static_cast<size_t>(Index)];
}
