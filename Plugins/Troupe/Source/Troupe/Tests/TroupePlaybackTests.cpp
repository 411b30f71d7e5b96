/*
 * Checks how one instance starts, steps, finishes and reports an animation, reading results
 * straight from the world's per-slot arrays. PlayAnimation sets the start time and frame, and
 * after that time moves on by one of two routes. Advance steps the instance alone and leaves its
 * events in the queues, where a test can count them. PreActorTickUpdate runs a world update and
 * also broadcasts: notifies in the update that crossed them, finish events at the start of the
 * next one. Expected frames are a sequence's first frame plus its local time multiplied by 60,
 * rounded down.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Math/MathUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float Step = 1.0f / 60.0f;
// First frames of Idle, Walk, Wave and Pose in the test collection (frame 0 is the reference pose).
constexpr int32 IdleFirst = 1;
// Both ends of a sequence are stored, so Idle's 1.0 s takes 61 frames (1 to 61) and Walk's 0.5 s
// takes 31 (62 to 92). A change in the length or order of the test sequences shifts all later
// first frames.
constexpr int32 WalkFirst = 62;
constexpr int32 WaveFirst = 93;
constexpr int32 PoseFrame = 214;

class TroupePlaybackTest : public FTroupeWorldTest
{
protected:
	// Must stay declared before Index: members are initialised in declaration order, and Index is
	// read from this handle.
	FTroupeInstanceHandle Handle = Create();
	int32 Index = Handle.InstanceIndex;

	int32 Frame() const { return Troupe->SOA.AnimationFrameIndices[static_cast<size_t>(Index)]; }
	const FTroupeInstanceAnimState& State() const { return Troupe->SOA.AnimStates[static_cast<size_t>(Index)]; }
	// Gives null after the animation has finished or been destroyed, while Frame still names the
	// frame left on display.
	UAnimSequenceBase* Playing() const { return Troupe->SOA.Animations[static_cast<size_t>(Index)].Get(); }
	uint32 Flags() const { return Troupe->SOA.Slots[static_cast<size_t>(Index)].Flags; }
	void Advance(float DeltaTime, int32 Times = 1)
	{
		for (int32 Count = 0; Count < Times; ++Count)
		{
			Troupe->AdvanceAnimation(Index, DeltaTime);
		}
	}
};
} // namespace

TEST_F(TroupePlaybackTest, StartTable)
{
	struct FCase
	{
		const char* Name;
		UAnimSequenceBase* Animation;
		float StartAt;
		bool bLoop;
		// The animation's length, which PlayAnimation returns on success. Refusals return -1, so
		// the 0 of the zero-length pose still counts as a start.
		float Result;
		float Time;
		int32 Frame;
		uint16 Sequence;
	};
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	// Combo plays Idle from 0 to 1.0 s and Walk from 1.0 to 1.5 s. Starting at 1.2 is therefore
	// 0.2 s into Walk, frame 62 + 12. A looping start past the end wraps (2.5 becomes 0.5), but a
	// start exactly on the end stays there instead of wrapping to 0.
	const std::vector<FCase> Cases = {
		{"loop past the end", Assets.Idle, 2.5f, true, 1.0f, 0.5f, IdleFirst + 30, 0},
		{"no loop past the end", Assets.Idle, 2.5f, false, 1.0f, 1.0f, IdleFirst + 60, 0},
		{"exactly the end", Assets.Idle, 1.0f, true, 1.0f, 1.0f, IdleFirst + 60, 0},
		{"negative start loops back", Assets.Idle, -0.25f, true, 1.0f, 0.75f, IdleFirst + 45, 0},
		{"negative start clamps", Assets.Idle, -0.25f, false, 1.0f, 0.0f, IdleFirst, 0},
		{"NaN start", Assets.Walk, NaN, true, 0.5f, 0.0f, WalkFirst, 1},
		{"second segment", Assets.Combo, 1.2f, true, 1.5f, 1.2f, WalkFirst + 12, 1},
		{"first segment", Assets.Combo, 0.5f, true, 1.5f, 0.5f, IdleFirst + 30, 0},
		// The end of the track lies past the last half-open segment; it plays the last segment's end.
		{"end of the track", Assets.Combo, 1.5f, false, 1.5f, 1.5f, WalkFirst + 30, 1},
		{"zero-length pose", Assets.Pose, 0.7f, true, 0.0f, 0.0f, PoseFrame, 3},
	};
	for (const FCase& Case : Cases)
	{
		// The cases share one instance, so a start must also replace what the previous case left
		// behind, including its Loop flag.
		const float Result = Troupe->PlayAnimation(Index, MakeDirectPlayParams(Case.Animation, Case.StartAt, Case.bLoop));
		EXPECT_FLOAT_EQ(Result, Case.Result) << Case.Name;
		EXPECT_FLOAT_EQ(State().Time, Case.Time) << Case.Name;
		EXPECT_EQ(Frame(), Case.Frame) << Case.Name;
		EXPECT_EQ(State().SequenceIndex, Case.Sequence) << Case.Name;
		EXPECT_EQ(Playing(), Case.Animation) << Case.Name;
		EXPECT_EQ((Flags() & ETroupeInstanceFlags::Loop) != 0, Case.bLoop) << Case.Name;
		EXPECT_EQ(Flags() & ETroupeInstanceFlags::Stopped, 0u) << Case.Name;
	}
}

TEST_F(TroupePlaybackTest, StartRefusals)
{
	UAnimSequenceBase* Plain = NewObject<UAnimSequenceBase>(Outer.Get());
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Idle, 0.5f));
	// Idle at 0.5 s shows frame 31. The refused starts ask for 0.7 s, so one that wrote its time
	// or frame before failing would show up in the check after the loop.
	const int32 FrameBefore = Frame();
	// ForeignCombo is refused for where 0.7 s lands, in a segment this collection has no frames
	// for. The same composite is accepted at 0.3 s, as SegmentOutsideTheCollectionStopsTheInstance
	// shows.
	for (UAnimSequenceBase* Animation : std::vector<UAnimSequenceBase*>{nullptr, Plain, Assets.Foreign, Assets.ForeignCombo})
	{
		FTroupeAnimPlayParams P = MakeDirectPlayParams(Animation, 0.7f);
		EXPECT_EQ(Troupe->PlayAnimation(Index, P), -1.0f);
	}
	EXPECT_EQ(Frame(), FrameBefore);
	EXPECT_EQ(Playing(), Assets.Idle);

	// A slot in a dynamic pose, a free slot, an instance without description, one whose collection is not baked.
	Troupe->SOA.Slots[static_cast<size_t>(Index)].Flags |= ETroupeInstanceFlags::DynamicPose;
	EXPECT_EQ(Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk)), -1.0f);
	// Cleared again so that the next refusal can only come from the slot being free.
	Troupe->SOA.Slots[static_cast<size_t>(Index)].Flags &= ~ETroupeInstanceFlags::DynamicPose;
	Troupe->DestroyInstance(Handle);
	EXPECT_EQ(Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk)), -1.0f);
	const FTroupeInstanceHandle Bare = Troupe->AllocateInstance(FTransform::Identity, INDEX_NONE);
	EXPECT_EQ(Troupe->PlayAnimation(Bare.InstanceIndex, MakeDirectPlayParams(Assets.Walk)), -1.0f);
	UTroupeRenderParams* Unbaked = NewObject<UTroupeRenderParams>(Outer.Get());
	Unbaked->Data.AnimCollection = FTroupeTestAssets::Build(Outer.Get(), false).Collection;
	const FTroupeInstanceHandle Waiting = Troupe->CreateInstance(FTransform::Identity, Unbaked);
	EXPECT_EQ(Troupe->PlayAnimation(Waiting.InstanceIndex, MakeDirectPlayParams(Assets.Walk)), -1.0f);
	// Out-of-range indices on both sides must be turned away before they are used to index the
	// arrays.
	EXPECT_EQ(Troupe->PlayAnimation(-1, MakeDirectPlayParams(Assets.Walk)), -1.0f);
	EXPECT_EQ(Troupe->PlayAnimation(1 << 20, MakeDirectPlayParams(Assets.Walk)), -1.0f);
}

TEST_F(TroupePlaybackTest, UniqueStartKeepsTimeAndFrame)
{
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Idle));
	// Moves the instance well away from time 0, since a restart could not be told from a continued
	// animation there.
	Advance(Step, 10);
	const float Time = State().Time;
	const int32 Before = Frame();
	FTroupeAnimPlayParams Again = MakeDirectPlayParams(Assets.Idle);
	// A unique start of the animation already playing returns its length and changes nothing. With
	// a different animation it is an ordinary start, as the Walk case below checks.
	Again.bUnique = true;
	EXPECT_FLOAT_EQ(Troupe->PlayAnimation(Index, Again), 1.0f);
	EXPECT_FLOAT_EQ(State().Time, Time);
	EXPECT_EQ(Frame(), Before);
	Again.Animation = Assets.Walk;
	EXPECT_FLOAT_EQ(Troupe->PlayAnimation(Index, Again), 0.5f);
	EXPECT_EQ(Frame(), WalkFirst);
}

TEST_F(TroupePlaybackTest, StepTable)
{
	struct FCase
	{
		const char* Name;
		UAnimSequenceBase* Animation;
		float StartAt;
		bool bLoop;
		float PlayScale;
		int32 Steps;
		float Time;
		int32 Frame;
		bool bStopped;
	};
	// Steps of 1/64 s never land exactly on a 1/60 s frame boundary in these ranges.
	constexpr float Step64 = 1.0f / 64.0f;
	// Time moves by steps / 64 * PlayScale. For "wraps", 0.4 + 12/64 = 0.5875, less Walk's 0.5
	// gives 0.0875, and 0.0875 * 60 = 5.25 is frame 5. For "backwards wraps", 0.05 - 6/64 =
	// -0.04375, plus 1.0 gives 0.95625, which is frame 57.
	const std::vector<FCase> Cases = {
		{"one frame per step", Assets.Idle, 0.0f, true, 1.0f, 10, 0.15625f, IdleFirst + 9, false},
		{"twice as fast", Assets.Idle, 0.0f, true, 2.0f, 10, 0.3125f, IdleFirst + 18, false},
		{"wraps", Assets.Walk, 0.4f, true, 1.0f, 12, 0.0875f, WalkFirst + 5, false},
		{"finishes on its last frame", Assets.Walk, 0.4f, false, 1.0f, 12, 0.5f, WalkFirst + 30, true},
		// Playing backwards: a looping animation wraps below 0, any other finishes at 0.
		{"backwards wraps", Assets.Idle, 0.05f, true, -1.0f, 6, 0.95625f, IdleFirst + 57, false},
		{"backwards finishes", Assets.Idle, 0.05f, false, -1.0f, 6, 0.0f, IdleFirst, true},
		{"zero-length loop", Assets.Pose, 0.0f, true, 1.0f, 5, 0.0f, PoseFrame, false},
		{"zero-length once", Assets.Pose, 0.0f, false, 1.0f, 5, 0.0f, PoseFrame, true},
	};
	for (const FCase& Case : Cases)
	{
		// A start has to clear Stopped as well: several cases expect a running instance right
		// after one that finished.
		Troupe->PlayAnimation(Index, MakeDirectPlayParams(Case.Animation, Case.StartAt, Case.bLoop, Case.PlayScale));
		Advance(Step64, Case.Steps);
		EXPECT_NEAR(State().Time, Case.Time, 1e-4) << Case.Name;
		EXPECT_EQ(Frame(), Case.Frame) << Case.Name;
		EXPECT_EQ((Flags() & ETroupeInstanceFlags::Stopped) != 0, Case.bStopped) << Case.Name;
		// Wrapping by a length of 0 could turn the time into NaN, so the zero-length cases need
		// this check.
		EXPECT_TRUE(std::isfinite(State().Time)) << Case.Name;
	}
}

TEST_F(TroupePlaybackTest, FinishedSequenceReportsOnceAtTheNextFrameStart)
{
	FTroupeAnimPlayParams Once = MakeDirectPlayParams(Assets.Walk, 0.45f, false);
	// 0.45 + 0.1 passes Walk's end at 0.5, so the first update already finishes the sequence and
	// holds its time at the end.
	Troupe->PlayAnimation(Index, Once);
	std::vector<std::vector<FTroupeAnimFinishEvent>> Broadcasts;
	// Stores a copy of each batch, so the outer size counts broadcasts and the inner size counts
	// the events in one broadcast.
	Troupe->OnAnimationFinishedDelegate.AddLambda(
		[&](ATroupeWorld*, const std::vector<FTroupeAnimFinishEvent>& Events) { Broadcasts.push_back(Events); });
	Troupe->PreActorTickUpdate(LEVELTICK_All, 0.1f);
	EXPECT_TRUE(Broadcasts.empty()) << "reported at the start of the next update";
	EXPECT_EQ(Frame(), WalkFirst + 30);
	// The animation is let go on finishing, but the sequence index and frame stay, so the instance
	// keeps showing its last pose.
	EXPECT_EQ(Playing(), nullptr);
	EXPECT_EQ(State().SequenceIndex, 1);
	Troupe->PreActorTickUpdate(LEVELTICK_All, 0.1f);
	ASSERT_EQ(Broadcasts.size(), 1u);
	ASSERT_EQ(Broadcasts[0].size(), 1u);
	EXPECT_EQ(Broadcasts[0][0].Handle, Handle);
	EXPECT_EQ(Broadcasts[0][0].InstanceIndex, Index);
	EXPECT_EQ(Broadcasts[0][0].AnimSequence.Get(), Assets.Walk);
	// A third update proves that the event left the queue with its broadcast and that a stopped
	// instance does not finish again.
	Troupe->PreActorTickUpdate(LEVELTICK_All, 0.1f);
	EXPECT_EQ(Broadcasts.size(), 1u);
	EXPECT_EQ(Frame(), WalkFirst + 30);
}

TEST_F(TroupePlaybackTest, CompositeFollowsItsSegments)
{
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Combo, 0.9f));
	EXPECT_EQ(State().SequenceIndex, 0);
	// 0.9 + 0.2 = 1.1 crosses into Walk at 0.1 s, its frame 6. The next step reaches 1.57 and
	// wraps by the composite's whole length of 1.5, not by Walk's, leaving 0.07 s in Idle, frame
	// 4.
	Advance(0.2f);
	EXPECT_EQ(State().SequenceIndex, 1);
	EXPECT_EQ(Frame(), WalkFirst + 6);
	Advance(0.47f);
	EXPECT_EQ(State().SequenceIndex, 0) << "looped back into the first segment";
	EXPECT_NEAR(State().Time, 0.07f, 1e-5);
	EXPECT_EQ(Frame(), IdleFirst + 4);
}

TEST_F(TroupePlaybackTest, SegmentOutsideTheCollectionStopsTheInstance)
{
	// The segment's sequence has no frames in this collection; its index used to be stored as 0xFFFF and read.
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.ForeignCombo, 0.3f));
	ASSERT_EQ(State().SequenceIndex, 1);
	const int32 Before = Frame();
	// 0.3 + 0.3 = 0.6 leaves the Walk segment for the one without frames. The step must stop the
	// instance and keep the last valid sequence index and frame.
	Advance(0.3f);
	EXPECT_NE(Flags() & ETroupeInstanceFlags::Stopped, 0u);
	EXPECT_EQ(State().SequenceIndex, 1);
	EXPECT_EQ(Frame(), Before);
	ASSERT_EQ(Troupe->AnimFinishEvents.size(), 1u);
	// The event names the composite that was started, not the segment that ended it.
	EXPECT_EQ(Troupe->AnimFinishEvents[0].AnimSequence.Get(), Assets.ForeignCombo);
	// Stepping a stopped instance must not queue a second finish event.
	Advance(0.3f);
	EXPECT_EQ(Troupe->AnimFinishEvents.size(), 1u);
}

TEST_F(TroupePlaybackTest, DestroyedAnimationStopsInsteadOfBeingRead)
{
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Combo, 0.2f));
	const int32 Before = Frame();
	Assets.Combo->ConditionalBeginDestroy();
	// Combo at 0.2 s shows Idle's frame 12. Three more steps would reach frame 15 if the destroyed
	// animation were still followed.
	Advance(Step, 3);
	EXPECT_NE(Flags() & ETroupeInstanceFlags::Stopped, 0u);
	EXPECT_EQ(Playing(), nullptr);
	EXPECT_EQ(Frame(), Before);
}

TEST_F(TroupePlaybackTest, NotifiesFromSeveralInstancesArriveInOneBroadcast)
{
	const FTroupeInstanceHandle Second = Troupe->CreateInstance(FTransform::Identity, Assets.RenderParams);
	// The two start times differ, yet one step of 0.1 s takes both across FootL: 0.05 to 0.15 and
	// 0.08 to 0.18.
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk, 0.05f));
	Troupe->PlayAnimation(Second.InstanceIndex, MakeDirectPlayParams(Assets.Walk, 0.08f));
	std::vector<std::vector<FTroupeAnimNotifyEvent>> Broadcasts;
	Troupe->OnAnimationNotifyDelegate.AddLambda(
		[&](ATroupeWorld*, const std::vector<FTroupeAnimNotifyEvent>& Events) { Broadcasts.push_back(Events); });
	// Notify chances draw from the shared random stream, so a fixed seed keeps the result
	// repeatable.
	FMath::RandInit(5);
	Troupe->PreActorTickUpdate(LEVELTICK_All, 0.1f);
	ASSERT_EQ(Broadcasts.size(), 1u);
	ASSERT_EQ(Broadcasts[0].size(), 2u);
	EXPECT_EQ(Broadcasts[0][0].Handle, Handle);
	EXPECT_EQ(Broadcasts[0][1].Handle, Second);
	EXPECT_EQ(Broadcasts[0][0].NotifyName, "FootL");
	EXPECT_EQ(Broadcasts[0][0].AnimSequence.Get(), Assets.Walk);
	// "Never" (chance 0) is crossed by the next step and never fires; FootR does.
	Troupe->PreActorTickUpdate(LEVELTICK_All, 0.25f);
	ASSERT_EQ(Broadcasts.size(), 2u);
	ASSERT_EQ(Broadcasts[1].size(), 2u);
	EXPECT_EQ(Broadcasts[1][0].NotifyName, "FootR");
	EXPECT_EQ(Broadcasts[1][1].NotifyName, "FootR");
	EXPECT_EQ(Broadcasts[1][1].Handle, Second);
	EXPECT_TRUE(Troupe->AnimNotifyEvents.empty());
}

TEST_F(TroupePlaybackTest, CertainNotifyFailsOnlyOnTheTopRandomValue)
{
	int32 TopSeed = -1;
	// Looks for a seed whose first draw is 32767, the one value on which a notify with chance 1 is
	// still dropped.
	for (int32 Seed = 0; Seed < 2000000 && TopSeed < 0; ++Seed)
	{
		FMath::RandInit(Seed);
		if (FMath::Rand() == 32767)
		{
			TopSeed = Seed;
		}
	}
	ASSERT_GE(TopSeed, 0);
	for (const bool bTop : {true, false})
	{
		Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk, 0.05f));
		// Seeded after PlayAnimation and right before the step, so that the first draw of the step
		// is the one the search found.
		FMath::RandInit(bTop ? TopSeed : TopSeed + 1);
		Advance(0.1f);
		EXPECT_EQ(Troupe->AnimNotifyEvents.size(), bTop ? 0u : 1u);
		// Direct steps do not broadcast, so the queue has to be emptied by hand before the next
		// pass counts it.
		Troupe->AnimNotifyEvents.clear();
	}
}

TEST_F(TroupePlaybackTest, NotifyObjectsRunOnlyWhenEnabled)
{
	UTestTroupeNotify* Notify = NewObject<UTestTroupeNotify>(Assets.Idle);
	Assets.Idle->AddNotify({0.5f, 0.0f, "Object", Notify, nullptr, 1.0f});
	// The disabled pass must come first: Calls is never cleared here, so a call from an enabled
	// pass would still be counted in the disabled one.
	for (const bool bEnabled : {false, true})
	{
		Troupe->bEnableAnimNotifyObjects = bEnabled;
		Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Idle, 0.45f));
		Troupe->PreActorTickUpdate(LEVELTICK_All, 0.1f);
		EXPECT_EQ(Notify->Calls.size(), bEnabled ? 1u : 0u);
		EXPECT_TRUE(Troupe->AnimNotifyEvents.empty()) << "a notify object never becomes a named event";
	}
	EXPECT_EQ(Notify->Calls[0], Handle);
	EXPECT_TRUE(Troupe->NotifyObjectCalls.empty());
}

TEST_F(TroupePlaybackTest, RootMotionAccumulatedByFrameEqualsOneExtraction)
{
	Troupe->SOA.Slots[static_cast<size_t>(Index)].Flags |= ETroupeInstanceFlags::ExtractRootMotion;
	// 45 steps cover 0.75 s from 0.1 s. Looping, Walk wraps once and ends at 0.35 s; otherwise it
	// stops at 0.5 s and the remaining steps must add nothing.
	for (const bool bLoop : {true, false})
	{
		// The delta is a running sum that a new start is not relied on to reset.
		Troupe->SOA.RootMotionDelta[static_cast<size_t>(Index)] = FTransform3f::Identity;
		Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk, 0.1f, bLoop));
		constexpr int32 Steps = 45;
		Advance(Step, Steps);
		const FTransform Expected = Assets.Walk->ExtractRootMotion(0.1f, Steps * Step, bLoop);
		const FTransform3f& Accumulated = Troupe->SOA.RootMotionDelta[static_cast<size_t>(Index)];
		// The sum is built from many single-precision steps, so it is compared within a tolerance.
		EXPECT_TRUE(FVector(Accumulated.GetTranslation()).Equals(Expected.GetTranslation(), 1e-2)) << bLoop;
		EXPECT_TRUE(FQuat(Accumulated.GetRotation()).Equals(Expected.GetRotation(), 1e-4)) << bLoop;
		// Guards against an empty comparison, in which both transforms are identity and match
		// without any motion.
		EXPECT_GT(Expected.GetTranslation().Size(), 10.0);
	}
	Troupe->SOA.Slots[static_cast<size_t>(Index)].Flags &= ~ETroupeInstanceFlags::ExtractRootMotion;
	Troupe->SOA.RootMotionDelta[static_cast<size_t>(Index)] = FTransform3f::Identity;
	Troupe->PlayAnimation(Index, MakeDirectPlayParams(Assets.Walk));
	Advance(Step, 10);
	EXPECT_EQ(Troupe->SOA.RootMotionDelta[static_cast<size_t>(Index)].GetTranslation(), FVector3f(0.0f, 0.0f, 0.0f));
}
