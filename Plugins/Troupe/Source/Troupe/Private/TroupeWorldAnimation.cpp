#include "AnimComposite.h"
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "Math/MathUtility.h"
#include "TroupeAnimCollection.h"
#include "TroupeConsoleVariables.h"
#include "TroupeMath.h"
#include "TroupeNotifyInterface.h"
#include "TroupeWorld.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
enum class EAdvanceOutcome : uint8
{
	Running,
	Wrapped,
	Finished,
};

constexpr uint16 NoIndex = FTroupeInstanceAnimState::NoIndex;

// The play length, with NaN, infinity and negative lengths read as 0.
float SafeLength(const UAnimSequenceBase& Animation)
{
	const float Length = Animation.GetPlayLength();
	return std::isfinite(Length) && Length > 0.0f ? Length : 0.0f;
}

// Times outside [0, Length]: a looping animation wraps them around, any other is held at the nearer end. The
// same rule serves start times, negative play rates and times past the end.
float PlaceTime(float Time, float Length, bool bLoop)
{
	if (!(Length > 0.0f) || !std::isfinite(Time))
	{
		return 0.0f;
	}
	if (bLoop && (Time > Length || Time < 0.0f))
	{
		float Wrapped = std::fmod(Time, Length);
		if (Wrapped < 0.0f)
		{
			Wrapped += Length;
		}
		return Wrapped >= Length ? 0.0f : Wrapped;
	}
	return std::clamp(Time, 0.0f, Length);
}

// The segment playing at TrackTime; before the first and after the last segment (or in a gap) the nearest end
// segment plays, so the lookup never comes back empty while the track has segments.
const FAnimSegment* FindSegment(const FAnimTrack& Track, float TrackTime)
{
	const int32 Index = Track.GetSegmentIndexAtTime(TrackTime);
	if (Index != INDEX_NONE)
	{
		return &Track.AnimSegments[static_cast<size_t>(Index)];
	}
	if (Track.AnimSegments.empty())
	{
		return nullptr;
	}
	if (TrackTime <= Track.AnimSegments.front().StartPos)
	{
		return &Track.AnimSegments.front();
	}
	const FAnimSegment* Latest = &Track.AnimSegments.front();
	for (const FAnimSegment& Segment : Track.AnimSegments)
	{
		if (Segment.StartPos <= TrackTime && Segment.StartPos >= Latest->StartPos)
		{
			Latest = &Segment;
		}
	}
	return Latest;
}
} // namespace

float ATroupeWorld::PlayAnimation(int32 InstanceIndex, const FTroupeAnimPlayParams& Params)
{
	UAnimSequenceBase* Animation = Params.Animation;
	if (!IsValid(Animation) || InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return -1.0f;
	}
	const size_t Slot = static_cast<size_t>(InstanceIndex);
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (!IsValid(Collection) || !Collection->IsAnimationDataReady() ||
		SOA.Slots[Slot].HasAnyFlags(ETroupeInstanceFlags::Free | ETroupeInstanceFlags::DynamicPose))
	{
		return -1.0f;
	}
	const float Length = SafeLength(*Animation);
	FTroupeInstanceAnimState& State = SOA.AnimStates[Slot];
	if (Params.bUnique && SOA.Animations[Slot].Get() == Animation)
	{
		return Length;
	}

	const float StartTime = PlaceTime(Params.StartAt, Length, Params.bLoop);
	float LocalTime = StartTime;
	int32 SequenceIndex = INDEX_NONE;
	if (const UAnimComposite* Composite = ExactCast<UAnimComposite>(Animation))
	{
		const FAnimSegment* Segment = FindSegment(Composite->AnimationTrack, StartTime);
		if (Segment == nullptr)
		{
			return -1.0f;
		}
		LocalTime = Segment->ConvertTrackPosToAnimPos(StartTime);
		SequenceIndex = Collection->FindSequenceIndex(Segment->AnimReference);
	}
	else if (ExactCast<UAnimSequence>(Animation) != nullptr)
	{
		SequenceIndex = Collection->FindSequenceIndex(Animation);
	}
	if (SequenceIndex == INDEX_NONE || SequenceIndex >= NoIndex)
	{
		return -1.0f;
	}

	FTroupeInstanceSlot& SlotState = SOA.Slots[Slot];
	const bool bSourceLooped = SlotState.HasAnyFlags(ETroupeInstanceFlags::Loop);
	SlotState.Flags &= ~ETroupeInstanceFlags::Stopped;
	if (Params.bLoop)
	{
		SlotState.Flags |= ETroupeInstanceFlags::Loop;
	}
	else
	{
		SlotState.Flags &= ~ETroupeInstanceFlags::Loop;
	}
	State.PlayScale = std::isfinite(Params.PlayScale) ? Params.PlayScale : 1.0f;
	State.Time = StartTime;
	SOA.Animations[Slot] = Animation;

	const FTroupeSequenceDef& Target = Collection->Sequences[static_cast<size_t>(SequenceIndex)];
	const int32 Offset = TroupeMath::FrameOffset(Target.BakedSampleFrequency, LocalTime, Target.AnimationFrameCount);
	const int32 TargetFrame = Target.AnimationFrameIndex + Offset;

	const bool bCanTransition = Params.TransitionDuration > 0.0f && State.SequenceIndex != NoIndex &&
		State.SequenceIndex < Collection->Sequences.size() && State.TransitionIndex == NoIndex && !GTroupeDisableTransition;
	if (bCanTransition)
	{
		// The product in single precision, as the frame count is defined (0.35 s at 60 Hz gives 21 frames here,
		// where a double product would give 20).
		const float WantedFrames = std::trunc(Params.TransitionDuration * static_cast<float>(Target.BakedSampleFrequency));
		const int32 Available = Target.AnimationFrameCount - Offset;
		const int32 FrameCount =
			static_cast<int32>(std::min<double>({static_cast<double>(WantedFrames), static_cast<double>(Available), 65535.0}));
		if (WantedFrames >= 3.0f && FrameCount >= 3)
		{
			const FTroupeSequenceDef& Source = Collection->Sequences[State.SequenceIndex];
			FTroupeTransitionKey Key;
			Key.FromSequence = State.SequenceIndex;
			Key.ToSequence = static_cast<uint16>(SequenceIndex);
			Key.FromFrame = static_cast<uint32>(std::max(SOA.AnimationFrameIndices[Slot] - Source.AnimationFrameIndex, 0));
			Key.ToFrame = static_cast<uint32>(Offset);
			Key.FrameCount = static_cast<uint16>(FrameCount);
			Key.BlendOption = static_cast<uint8>(Params.BlendOption);
			Key.LoopFlags = static_cast<uint8>((bSourceLooped ? 1 : 0) | (Params.bLoop ? 2 : 0));
			const FTroupeTransitionLookup Lookup = Collection->FindOrAddTransition(Key, Params.bIgnoreTransitionGeneration);
			if (Lookup.Index >= 0)
			{
				State.SequenceIndex = static_cast<uint16>(SequenceIndex);
				State.TransitionIndex = static_cast<uint16>(Lookup.Index);
				SOA.AnimationFrameIndices[Slot] = Collection->GetTransitionBaseFrame(State.TransitionIndex);
				RefreshPlayId(InstanceIndex);
				return Length;
			}
		}
	}
	else if (State.TransitionIndex != NoIndex)
	{
		Collection->ReleaseTransition(State.TransitionIndex);
	}

	State.TransitionIndex = NoIndex;
	State.SequenceIndex = static_cast<uint16>(SequenceIndex);
	SOA.AnimationFrameIndices[Slot] = TargetFrame;
	RefreshPlayId(InstanceIndex);
	return Length;
}

void ATroupeWorld::StepFull(int32 InstanceIndex, float DeltaTime)
{
	const size_t Slot = static_cast<size_t>(InstanceIndex);
	FTroupeInstanceSlot& SlotState = SOA.Slots[Slot];
	if (SlotState.HasAnyFlags(ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped | ETroupeInstanceFlags::DynamicPose))
	{
		return;
	}
	const FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(SOA.RenderDescLinks[Slot].RenderDescIndex);
	UTroupeAnimCollection* Collection = Desc != nullptr ? Desc->GetCollection() : nullptr;
	if (Collection == nullptr)
	{
		return;
	}
	FTroupeInstanceAnimState& State = SOA.AnimStates[Slot];
	UAnimSequenceBase* Animation = SOA.Animations[Slot].Get();
	// The animation asset may have been destroyed while playing, and a description change may have left a
	// sequence index of another collection: either way there is nothing valid to advance, so the instance stops
	// where it is.
	if (Animation == nullptr || !Collection->IsAnimationDataReady() || State.SequenceIndex >= Collection->Sequences.size())
	{
		StopPlaying(InstanceIndex, Collection, false);
		return;
	}

	const bool bLoop = SlotState.HasAnyFlags(ETroupeInstanceFlags::Loop);
	const float OldTime = State.Time;
	const float Delta = DeltaTime * State.PlayScale;
	const float Length = SafeLength(*Animation);
	const float Unplaced = OldTime + Delta;
	// Leaving [0, Length] at either end (a negative play scale runs towards 0) wraps a looping animation and
	// finishes any other.
	EAdvanceOutcome Outcome = EAdvanceOutcome::Running;
	if (!(Length > 0.0f) || !std::isfinite(Unplaced) || Unplaced > Length || Unplaced < 0.0f)
	{
		Outcome = bLoop ? EAdvanceOutcome::Wrapped : EAdvanceOutcome::Finished;
		State.Time = PlaceTime(Unplaced, Length, bLoop);
	}
	else
	{
		State.Time = Unplaced;
	}

	if (SlotState.HasAnyFlags(ETroupeInstanceFlags::ExtractRootMotion))
	{
		AccumulateRootMotion(InstanceIndex, *Animation, OldTime, Delta, bLoop);
	}

	float LocalTime = State.Time;
	bool bSplitAtWrap = false;
	float SegmentStart = 0.0f;
	float SegmentEnd = 0.0f;
	float NotifyStart = OldTime;
	float NotifyDelta = Delta;
	bool bNotifyLooping = bLoop;
	if (Animation->GetClass() == UAnimComposite::StaticClass())
	{
		const UAnimComposite* Composite = static_cast<const UAnimComposite*>(Animation);
		const FAnimSegment* OldSegment = FindSegment(Composite->AnimationTrack, OldTime);
		const FAnimSegment* NewSegment = FindSegment(Composite->AnimationTrack, State.Time);
		if (NewSegment == nullptr)
		{
			StopPlaying(InstanceIndex, Collection, false);
			return;
		}
		if (OldSegment != NewSegment)
		{
			const int32 NewSequence = Collection->FindSequenceIndex(NewSegment->AnimReference);
			if (NewSequence == INDEX_NONE || NewSequence >= NoIndex)
			{
				// The segment plays something the collection did not bake: the instance stops on its last frame
				// and reports the animation as finished.
				StopPlaying(InstanceIndex, Collection, true);
				return;
			}
			State.SequenceIndex = static_cast<uint16>(NewSequence);
			if (State.TransitionIndex != NoIndex)
			{
				Collection->ReleaseTransition(State.TransitionIndex);
			}
		}
		LocalTime = NewSegment->ConvertTrackPosToAnimPos(State.Time);
		// The segment's sequence is asked for its notifies in its own time, from where it was (or from its start
		// when it just began) to where it is now.
		NotifyStart = NewSegment->ConvertTrackPosToAnimPos(OldSegment == NewSegment ? OldTime : NewSegment->StartPos);
		NotifyDelta = LocalTime - NotifyStart;
		bNotifyLooping = false;
		// A looping composite that wrapped back into the same segment went forward (or backward) through the
		// segment's end: one query would run the window the wrong way, so it is split at the wrap.
		bSplitAtWrap = OldSegment == NewSegment && Outcome == EAdvanceOutcome::Wrapped;
		SegmentStart = NewSegment->AnimStartTime;
		SegmentEnd = NewSegment->AnimEndTime;
	}

	const FTroupeSequenceDef& Def = Collection->Sequences[State.SequenceIndex];
	const int32 Offset = TroupeMath::FrameOffset(Def.BakedSampleFrequency, LocalTime, Def.AnimationFrameCount);

	const bool bHasNotifies = Def.Sequence != nullptr && !Def.Sequence->GetNotifies().empty();
	if (bHasNotifies)
	{
		if (bSplitAtWrap)
		{
			const bool bForward = Delta >= 0.0f;
			const float Turn = bForward ? SegmentEnd : SegmentStart;
			const float Restart = bForward ? SegmentStart : SegmentEnd;
			AdvanceNotifies(InstanceIndex, *Collection, State.SequenceIndex, NotifyStart, Turn - NotifyStart, false);
			AdvanceNotifies(InstanceIndex, *Collection, State.SequenceIndex, Restart, LocalTime - Restart, false);
		}
		else
		{
			AdvanceNotifies(InstanceIndex, *Collection, State.SequenceIndex, NotifyStart, NotifyDelta, bNotifyLooping);
		}
	}

	if (State.TransitionIndex != NoIndex)
	{
		const FTroupeTransitionKey* Transition = Collection->GetTransitionKey(State.TransitionIndex);
		if (Transition != nullptr && static_cast<int64>(Offset) < static_cast<int64>(Transition->ToFrame) + Transition->FrameCount &&
			Outcome == EAdvanceOutcome::Running)
		{
			SOA.AnimationFrameIndices[Slot] =
				Collection->GetTransitionBaseFrame(State.TransitionIndex) + Offset - static_cast<int32>(Transition->ToFrame);
			return;
		}
		Collection->ReleaseTransition(State.TransitionIndex);
	}

	SOA.AnimationFrameIndices[Slot] = Def.AnimationFrameIndex + Offset;
	if (Outcome == EAdvanceOutcome::Finished)
	{
		StopPlaying(InstanceIndex, Collection, true);
	}
}

void ATroupeWorld::AdvanceOne(int32 InstanceIndex, float DeltaTime)
{
	StepFull(InstanceIndex, DeltaTime);
	RefreshPlayId(InstanceIndex);
}

void ATroupeWorld::AdvanceAnimation(int32 InstanceIndex, float DeltaTime)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return;
	}
	AdvanceOne(InstanceIndex, DeltaTime);
}

void ATroupeWorld::AdvanceAll(int32 Count, float DeltaTime)
{
	// Most instances play their collection's own sequence without transition, root motion or notifies: their step
	// reads only the slot's flags, its 16-byte animation state and the play table's entry (checked once per pass by
	// the table's Refresh below, not per instance) and stays in this loop, wrapping included. Everything else, and
	// every time that leaves the sequence without looping, takes the full step.
	PlayTable.Refresh();
	const FTroupePlayEntry* Entries = PlayTable.GetEntries();
	const FTroupeInstanceSlot* Slots = SOA.Slots.data();
	FTroupeInstanceAnimState* States = SOA.AnimStates.data();
	int32* Frames = SOA.AnimationFrameIndices.data();
	constexpr uint32 Skipped = ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped | ETroupeInstanceFlags::DynamicPose;
	uint32 LiveFlags = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const uint32 Flags = Slots[Index].Flags;
		LiveFlags |= (Flags & ETroupeInstanceFlags::Free) != 0 ? 0u : Flags;
		if ((Flags & Skipped) != 0)
		{
			continue;
		}
		FTroupeInstanceAnimState& State = States[Index];
		if (State.PlayId != NoIndex && (Flags & ETroupeInstanceFlags::ExtractRootMotion) == 0)
		{
			const FTroupePlayEntry& Entry = Entries[State.PlayId];
			float Time = State.Time + DeltaTime * State.PlayScale;
			bool bStepped = Time >= 0.0f && Time <= Entry.Length;
			if (!bStepped && (Flags & ETroupeInstanceFlags::Loop) != 0 && Entry.Length > 0.0f && std::isfinite(Time))
			{
				Time = PlaceTime(Time, Entry.Length, true);
				bStepped = true;
			}
			if (bStepped)
			{
				State.Time = Time;
				Frames[Index] = Entry.FirstFrame + TroupeMath::FrameOffset(Entry.Frequency, Time, Entry.FrameCount);
				continue;
			}
		}
		AdvanceOne(Index, DeltaTime);
		// The full step may have added entries to the table.
		Entries = PlayTable.GetEntries();
	}
	bNoApplyRootMotionSeen = Count == GetHighWaterMark() && (LiveFlags & ETroupeInstanceFlags::ApplyRootMotion) == 0;
}

void ATroupeWorld::RefreshPlayId(int32 InstanceIndex)
{
	const size_t Slot = static_cast<size_t>(InstanceIndex);
	FTroupeInstanceAnimState& State = SOA.AnimStates[Slot];
	State.PlayId = NoIndex;
	if (State.TransitionIndex != NoIndex || State.SequenceIndex == NoIndex ||
		SOA.Slots[Slot].HasAnyFlags(ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped | ETroupeInstanceFlags::DynamicPose))
	{
		return;
	}
	const FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(SOA.RenderDescLinks[Slot].RenderDescIndex);
	UTroupeAnimCollection* Collection = Desc != nullptr ? Desc->GetCollection() : nullptr;
	UAnimSequenceBase* Animation = SOA.Animations[Slot].Get();
	if (Collection == nullptr || Animation == nullptr || Animation->GetClass() != UAnimSequence::StaticClass() ||
		State.SequenceIndex >= Collection->Sequences.size() || Collection->Sequences[State.SequenceIndex].Sequence != Animation)
	{
		return;
	}
	State.PlayId = PlayTable.FindOrAdd(Collection, State.SequenceIndex, Animation);
}

FORCENOINLINE void ATroupeWorld::StopPlaying(int32 InstanceIndex, UTroupeAnimCollection* Collection, bool bReportFinished)
{
	const size_t Slot = static_cast<size_t>(InstanceIndex);
	FTroupeInstanceSlot& SlotState = SOA.Slots[Slot];
	FTroupeInstanceAnimState& State = SOA.AnimStates[Slot];
	if (State.TransitionIndex != NoIndex && Collection != nullptr)
	{
		Collection->ReleaseTransition(State.TransitionIndex);
	}
	SlotState.Flags |= ETroupeInstanceFlags::Stopped;
	if (bReportFinished)
	{
		AnimFinishEvents.push_back({{InstanceIndex, SlotState.Version}, InstanceIndex, SOA.Animations[Slot].Get()});
	}
	SOA.Animations[Slot].Reset();
	State.PlayId = NoIndex;
}

FORCENOINLINE void ATroupeWorld::AccumulateRootMotion(int32 InstanceIndex, const UAnimSequenceBase& Animation, float StartTime, float Delta,
	bool bLoop)
{
	if (const UAnimSequence* Sequence = ExactCast<UAnimSequence>(&Animation))
	{
		const size_t Slot = static_cast<size_t>(InstanceIndex);
		const FTransform Step = Sequence->ExtractRootMotion(StartTime, Delta, bLoop);
		const FTransform Accumulated = TroupeMath::ToTransform(SOA.RootMotionDelta[Slot]);
		SOA.RootMotionDelta[Slot] = TroupeMath::ToTransform3f(FAnimationRuntime::ComposeTransforms(Step, Accumulated));
	}
}

FORCENOINLINE void ATroupeWorld::AdvanceNotifies(int32 Index, const UTroupeAnimCollection& Collection, int32 SequenceIndex, float StartTime,
	float Delta, bool bLooping)
{
	UAnimSequenceBase* Sequence = Collection.Sequences[static_cast<size_t>(SequenceIndex)].Sequence;
	NotifyContext.Reset();
	Sequence->GetAnimNotifies(StartTime, Delta, bLooping, NotifyContext);
	const FTroupeInstanceHandle Handle{Index, SOA.Slots[static_cast<size_t>(Index)].Version};
	for (const FAnimNotifyEvent* Event : NotifyContext.ActiveNotifies)
	{
		const float Chance = static_cast<float>(FMath::Rand() & 0x7FFF) * 3.0518509e-05f;
		if (!(Chance < Event->NotifyTriggerChance))
		{
			continue;
		}
		if (Event->Notify != nullptr)
		{
			if (bEnableAnimNotifyObjects)
			{
				if (dynamic_cast<ITroupeNotifyInterface*>(Event->Notify) != nullptr)
				{
					NotifyObjectCalls.push_back({Handle, Sequence, Event->Notify});
				}
			}
			continue;
		}
		AnimNotifyEvents.push_back({Handle, Sequence, Event->NotifyName});
	}
}
