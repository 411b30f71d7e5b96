// A timeline: a playback position that moves forwards or backwards at a play rate over a length, driving float
// tracks (each reads its curve at the position and calls back) and a finished callback at either end. The owner
// advances it with TickTimeline from its own tick; game thread only.
//
// Length: with TL_TimelineLength (the default) the timeline runs for Length seconds (5 by default); with
// TL_LastKeyFrame it ends at the latest key of its tracks. Finishing: a non-looping timeline that reaches its
// end (forwards) or 0 (in reverse) stops there, updates its tracks at that position and then calls the finished
// callback once. A looping one wraps around and never finishes. A length of 0 or less finishes at once.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <vector>

class UCurveFloat;

DECLARE_DYNAMIC_DELEGATE_OneParam(FOnTimelineFloat, float, Output);
DECLARE_DYNAMIC_DELEGATE(FOnTimelineEvent);

enum ETimelineLengthMode : uint8
{
	TL_TimelineLength,
	TL_LastKeyFrame,
};

struct FTimeline
{
	void AddInterpFloat(UCurveFloat* FloatCurve, const FOnTimelineFloat& InterpFunc);
	void SetTimelineFinishedFunc(const FOnTimelineEvent& NewTimelineFinishedFunc) { TimelineFinishedFunc = NewTimelineFinishedFunc; }

	void Play();
	void PlayFromStart();
	// Plays backwards from the current position.
	void Reverse();
	void ReverseFromEnd();
	void Stop() { bPlaying = false; }

	bool IsPlaying() const { return bPlaying; }
	bool IsReversing() const { return bPlaying && bReversePlayback; }
	bool IsLooping() const { return bLooping; }
	void SetLooping(bool bNewLooping) { bLooping = bNewLooping; }
	float GetPlayRate() const { return PlayRate; }
	void SetPlayRate(float NewRate) { PlayRate = NewRate; }
	float GetPlaybackPosition() const { return Position; }
	// Moves to NewPosition (clamped to the length); with bFireEvents the tracks are updated there.
	void SetPlaybackPosition(float NewPosition, bool bFireEvents);
	void SetTimelineLength(float NewLength) { Length = NewLength; }
	void SetTimelineLengthMode(ETimelineLengthMode NewLengthMode) { LengthMode = NewLengthMode; }
	float GetTimelineLength() const;
	int32 GetNumFloatTracks() const { return static_cast<int32>(FloatTracks.size()); }

	// Advances by DeltaTime × the play rate while playing.
	void TickTimeline(float DeltaTime);

private:
	struct FFloatTrack
	{
		TWeakObjectPtr<UCurveFloat> Curve;
		FOnTimelineFloat InterpFunc;
	};

	void UpdateTracks() const;

	std::vector<FFloatTrack> FloatTracks;
	FOnTimelineEvent TimelineFinishedFunc;
	ETimelineLengthMode LengthMode = TL_TimelineLength;
	float Length = 5.0f;
	float PlayRate = 1.0f;
	float Position = 0.0f;
	bool bLooping = false;
	bool bReversePlayback = false;
	bool bPlaying = false;
};
