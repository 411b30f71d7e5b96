/*
 * Moves a playback position along a timeline and passes curve values at that position to bound
 * callbacks. Play and Reverse only set the direction and the playing flag; TickTimeline then
 * advances, wraps or stops the position, updates the tracks and reports the end.
 */
#include "Components/TimelineComponent.h"

#include "Curves/CurveFloat.h"

#include <algorithm>
#include <cmath>

void FTimeline::AddInterpFloat(UCurveFloat* FloatCurve, const FOnTimelineFloat& InterpFunc)
{
	FloatTracks.push_back(FFloatTrack{FloatCurve, InterpFunc});
}

float FTimeline::GetTimelineLength() const
{
	if (LengthMode == TL_TimelineLength)
	{
		return Length;
	}
	// Otherwise the length is the latest end time among the live curves, or 0 if there are none.
	float LastKey = 0.0f;
	for (const FFloatTrack& Track : FloatTracks)
	{
		if (const UCurveFloat* Curve = Track.Curve.Get())
		{
			float MinTime = 0.0f;
			float MaxTime = 0.0f;
			Curve->GetTimeRange(MinTime, MaxTime);
			LastKey = std::max(LastKey, MaxTime);
		}
	}
	return LastKey;
}

void FTimeline::Play()
{
	bReversePlayback = false;
	bPlaying = true;
}

void FTimeline::PlayFromStart()
{
	// Moves without firing callbacks, so the tracks first report on the next tick.
	SetPlaybackPosition(0.0f, false);
	Play();
}

void FTimeline::Reverse()
{
	bReversePlayback = true;
	bPlaying = true;
}

void FTimeline::ReverseFromEnd()
{
	SetPlaybackPosition(GetTimelineLength(), false);
	Reverse();
}

void FTimeline::SetPlaybackPosition(float NewPosition, bool bFireEvents)
{
	const float TimelineLength = std::max(0.0f, GetTimelineLength());
	Position = std::isfinite(NewPosition) ? std::clamp(NewPosition, 0.0f, TimelineLength) : 0.0f;
	if (bFireEvents)
	{
		UpdateTracks();
	}
}

void FTimeline::UpdateTracks() const
{
	for (const FFloatTrack& Track : FloatTracks)
	{
		if (const UCurveFloat* Curve = Track.Curve.Get())
		{
			Track.InterpFunc.ExecuteIfBound(Curve->GetFloatValue(Position));
		}
	}
}

void FTimeline::TickTimeline(float DeltaTime)
{
	if (!bPlaying || !std::isfinite(DeltaTime))
	{
		return;
	}
	const float TimelineLength = std::max(0.0f, GetTimelineLength());
	const float Step = DeltaTime * PlayRate * (bReversePlayback ? -1.0f : 1.0f);
	float NewPosition = Position + Step;
	bool bFinished = false;
	if (bLooping && TimelineLength > 0.0f)
	{
		// With length 5, 5.5 wraps to 0.5. Going backwards, fmod keeps the sign, so -0.5 needs the
		// length added to become 4.5.
		NewPosition = std::fmod(NewPosition, TimelineLength);
		if (NewPosition < 0.0f)
		{
			NewPosition += TimelineLength;
		}
	}
	else if (!bReversePlayback && NewPosition >= TimelineLength)
	{
		NewPosition = TimelineLength;
		bFinished = true;
	}
	else if (bReversePlayback && NewPosition <= 0.0f)
	{
		NewPosition = 0.0f;
		bFinished = true;
	}
	Position = NewPosition;
	if (bFinished)
	{
		// Cleared before the callbacks, so a finish handler can restart playback without having it
		// switched off again.
		bPlaying = false;
	}
	UpdateTracks();
	if (bFinished)
	{
		TimelineFinishedFunc.ExecuteIfBound();
	}
}
