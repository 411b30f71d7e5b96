// The pre-actor animation pass over mixed instances: against a plain model of playback (time, wrap, finish, frame
// placement from the collection's table), and against the full per-instance step on a twin store.
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Math/MathUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr float Step = 1.0f / 60.0f;

// Playback written out plainly: what one instance should show after each step.
struct FReference
{
	const UTroupeAnimCollection* Collection = nullptr;
	int32 Sequence = 0;
	float Length = 0.0f;
	float Time = 0.0f;
	float Rate = 1.0f;
	bool bLoop = true;
	bool bStopped = false;
	int32 Finished = 0;

	void Play(const UTroupeAnimCollection& InCollection, const UAnimSequenceBase& Animation, float StartAt, bool bInLoop, float InRate)
	{
		Collection = &InCollection;
		Sequence = InCollection.FindSequenceIndex(&Animation);
		Length = Animation.GetPlayLength();
		bLoop = bInLoop;
		Rate = InRate;
		bStopped = false;
		Time = Place(StartAt);
	}
	float Place(float T) const
	{
		if (T >= 0.0f && T <= Length)
		{
			return T;
		}
		if (!bLoop)
		{
			return std::clamp(T, 0.0f, Length);
		}
		float Wrapped = std::fmod(T, Length);
		Wrapped += Wrapped < 0.0f ? Length : 0.0f;
		return Wrapped >= Length ? 0.0f : Wrapped;
	}
	void Advance(float Delta)
	{
		if (bStopped)
		{
			return;
		}
		const float T = Time + Delta * Rate;
		Time = Place(T);
		if (!bLoop && (T < 0.0f || T > Length))
		{
			bStopped = true;
			++Finished;
		}
	}
	int32 Frame() const
	{
		const FTroupeSequenceDef& Def = Collection->Sequences[static_cast<size_t>(Sequence)];
		const int32 Offset = std::clamp(static_cast<int32>(std::trunc(static_cast<float>(Def.BakedSampleFrequency) * Time)), 0,
			std::max(Def.AnimationFrameCount - 1, 0));
		return Def.AnimationFrameIndex + Offset;
	}
};

struct FPlayCase
{
	const char* Name;
	int32 Animation; // 0 Idle (plain), 1 Wave (plain), 2 Walk (notifies and root motion)
	float StartAt;
	bool bLoop;
	float Rate;
};

// Looping and not, forward, backward, standing and fast enough to wrap several times a step.
const FPlayCase PlayCases[] = {
	{"idle loop", 0, 0.3f, true, 1.0f},
	{"idle rate 0", 0, 0.5f, true, 0.0f},
	{"idle backward loop", 0, 0.05f, true, -1.0f},
	{"idle once", 0, 0.8f, false, 1.0f},
	{"idle backward once", 0, 0.1f, false, -0.7f},
	{"wave fast loop", 1, 1.9f, true, 150.0f},
	{"wave once from the end", 1, 2.0f, false, 1.0f},
	{"wave slow", 1, 0.0f, true, 0.25f},
	{"walk loop", 2, 0.2f, true, 1.3f},
	{"walk once", 2, 0.0f, false, 1.0f},
};

class TroupeAdvancePassTest : public FTroupeWorldTest
{
protected:
	UAnimSequenceBase* Animation(int32 Which) const
	{
		return Which == 0 ? static_cast<UAnimSequenceBase*>(Assets.Idle) : Which == 1 ? Assets.Wave : Assets.Walk;
	}
	int32 FinishedCount(int32 Index) const
	{
		return static_cast<int32>(std::count_if(Finished.begin(), Finished.end(), [Index](int32 Value) { return Value == Index; }));
	}
	void Frame()
	{
		Troupe->PreActorTickUpdate(LEVELTICK_All, Step);
		for (const FTroupeAnimFinishEvent& Event : Troupe->AnimFinishEvents)
		{
			Finished.push_back(Event.InstanceIndex);
		}
	}
	std::vector<int32> Finished;
};

TEST_F(TroupeAdvancePassTest, MatchesPlainPlaybackOverMixedInstancesSwapsAndReusedSlots)
{
	// The same sequences in another order, so a stale view of the first collection's table shows.
	UTroupeAnimCollection* Reordered = NewObject<UTroupeAnimCollection>(Outer.Get(), "Reordered");
	Reordered->Skeleton = Assets.Skeleton;
	for (UAnimSequence* Sequence : {Assets.Pose, Assets.Wave, Assets.Walk, Assets.Idle})
	{
		FTroupeSequenceDef Def;
		Def.Sequence = Sequence;
		Reordered->Sequences.push_back(Def);
	}
	Reordered->Meshes = Assets.Collection->Meshes;
	Reordered->PostLoad();
	ASSERT_TRUE(Reordered->IsAnimationDataReady());
	FTroupeInstanceRenderDesc ReorderedDesc = Assets.RenderParams->Data;
	ReorderedDesc.AnimCollection = Reordered;

	// Every case twice, with a slot before each that is destroyed once all are made, so free slots sit between
	// playing ones (a slot destroyed right away would be handed out again by the next creation).
	std::vector<FTroupeInstanceHandle> Handles;
	std::vector<FTroupeInstanceHandle> Spacers;
	std::vector<FReference> References;
	std::vector<const FPlayCase*> Cases;
	for (int32 Copy = 0; Copy < 2; ++Copy)
	{
		for (const FPlayCase& Case : PlayCases)
		{
			Spacers.push_back(Create());
			Handles.push_back(Create());
			Cases.push_back(&Case);
			References.emplace_back();
		}
	}
	for (const FTroupeInstanceHandle& Spacer : Spacers)
	{
		Troupe->DestroyInstance(Spacer);
	}
	ASSERT_EQ(Troupe->GetHighWaterMark(), static_cast<int32>(2 * Handles.size()));
	ASSERT_EQ(Troupe->GetNumInstances(), static_cast<int32>(Handles.size()));
	for (size_t Index = 0; Index < Handles.size(); ++Index)
	{
		const FPlayCase& Case = *Cases[Index];
		UAnimSequenceBase* Played = Animation(Case.Animation);
		ASSERT_GT(Troupe->PlayAnimation(Handles[Index].InstanceIndex, MakeDirectPlayParams(Played, Case.StartAt, Case.bLoop, Case.Rate)),
			-1.0f);
		References[Index].Play(*Assets.Collection, *Played, Case.StartAt, Case.bLoop, Case.Rate);
	}

	const size_t Half = Handles.size() / 2;
	for (int32 FrameNumber = 1; FrameNumber <= 150; ++FrameNumber)
	{
		if (FrameNumber == 40)
		{
			// Swaps: plain to plain, plain to one with notifies and back.
			for (size_t Index = 0; Index < Half; Index += 3)
			{
				UAnimSequenceBase* Next = Animation((Cases[Index]->Animation + 1) % 3);
				Troupe->PlayAnimation(Handles[Index].InstanceIndex, MakeDirectPlayParams(Next, 0.25f, true, 1.1f));
				References[Index].Play(*Assets.Collection, *Next, 0.25f, true, 1.1f);
			}
		}
		if (FrameNumber == 70)
		{
			// Slots given back and taken again: the newcomer plays from its own start, and one is left stopped.
			for (size_t Index = Half; Index < Handles.size(); Index += 2)
			{
				Troupe->DestroyInstance(Handles[Index]);
				Handles[Index] = Create();
				ASSERT_TRUE(Troupe->IsValidHandle(Handles[Index]));
				if (Index % 4 == 0)
				{
					Troupe->PlayAnimation(Handles[Index].InstanceIndex, MakeDirectPlayParams(Assets.Wave, 0.6f, false, 0.9f));
					References[Index] = FReference();
					References[Index].Play(*Assets.Collection, *Assets.Wave, 0.6f, false, 0.9f);
				}
				else
				{
					References[Index] = FReference();
					References[Index].bStopped = true;
				}
			}
		}
		if (FrameNumber == 100)
		{
			// A description of another collection: the sequence index now names that collection's entry.
			const int32 Desc = Troupe->FindOrAddRenderDesc(ReorderedDesc);
			for (size_t Index = 1; Index < Half; Index += 4)
			{
				Troupe->SetInstanceRenderParams(Handles[Index].InstanceIndex, Desc);
				References[Index].Collection = Reordered;
			}
		}
		Frame();
		for (FReference& Reference : References)
		{
			Reference.Advance(Step);
		}
		for (size_t Index = 0; Index < Handles.size(); ++Index)
		{
			const size_t Slot = static_cast<size_t>(Handles[Index].InstanceIndex);
			const FReference& Reference = References[Index];
			const std::string Where =
				std::string(Cases[Index]->Name) + " #" + std::to_string(Index) + " frame " + std::to_string(FrameNumber);
			ASSERT_EQ((Troupe->SOA.Slots[Slot].Flags & ETroupeInstanceFlags::Stopped) != 0, Reference.bStopped) << Where;
			if (Reference.Collection == nullptr)
			{
				ASSERT_EQ(Troupe->SOA.AnimationFrameIndices[Slot], 0) << Where;
				continue;
			}
			ASSERT_FLOAT_EQ(Troupe->SOA.AnimStates[Slot].Time, Reference.Time) << Where;
			ASSERT_EQ(Troupe->SOA.AnimationFrameIndices[Slot], Reference.Frame()) << Where;
		}
	}
	for (size_t Index = 0; Index < Handles.size(); ++Index)
	{
		if (Index >= Half && Index % 2 == 0)
		{
			continue; // the slot changed hands; its finish events belong to two instances
		}
		EXPECT_EQ(FinishedCount(Handles[Index].InstanceIndex), References[Index].Finished) << Cases[Index]->Name << " #" << Index;
	}
}

// The pass must leave every instance exactly as stepping it alone would, whatever it plays: plain sequences,
// notifies, a zero-length pose, composites, root motion, transitions and a destroyed animation asset.
TEST_F(TroupeAdvancePassTest, LeavesEveryInstanceAsTheFullStepDoes)
{
	FTroupeTestWorld TwinWorld;
	ATroupeWorld* Twin = TwinWorld.Troupe();
	ASSERT_NE(Twin, Troupe);
	// Notifies are drawn against a trigger chance; the test assets' notifies always fire, so both stores report
	// the same events although they draw in turn from one generator. The fixed seed keeps runs alike.
	FMath::RandInit(20261219);
	size_t Notified = 0;
	Troupe->OnAnimationNotifyDelegate.AddLambda(
		[&Notified](ATroupeWorld*, const std::vector<FTroupeAnimNotifyEvent>& Events) { Notified += Events.size(); });
	UAnimSequence* Doomed = TroupeTestAssets::MakeSequence(Outer.Get(), Assets.Skeleton, "Doomed", 1.0f, 31, {"spine"});
	Assets.Collection->Sequences.push_back({});
	Assets.Collection->Sequences.back().Sequence = Doomed;
	Assets.Collection->PostLoad();
	ASSERT_TRUE(Assets.Collection->IsAnimationDataReady());

	struct FCase
	{
		UAnimSequenceBase* Animation;
		float StartAt;
		bool bLoop;
		float Rate;
		float Transition;
		bool bRootMotion;
	};
	const std::vector<FCase> Cases = {
		{Assets.Idle, 0.9f, true, 1.0f, 0.0f, false},
		{Assets.Wave, 0.0f, false, 3.0f, 0.0f, false},
		{Assets.Walk, 0.45f, true, 1.0f, 0.0f, false},
		{Assets.Walk, 0.0f, true, 1.0f, 0.0f, true},
		{Assets.Pose, 0.0f, true, 1.0f, 0.0f, false},
		{Assets.Combo, 0.9f, true, 1.0f, 0.0f, false},
		{Assets.Combo, 0.2f, false, -1.0f, 0.0f, false},
		{Assets.Idle, 0.0f, true, 1.0f, 0.3f, false},
		{Doomed, 0.5f, true, 1.0f, 0.0f, false},
	};
	std::vector<FTroupeInstanceHandle> Ours, Theirs;
	for (ATroupeWorld* Store : {Troupe, Twin})
	{
		std::vector<FTroupeInstanceHandle>& Handles = Store == Troupe ? Ours : Theirs;
		for (const FCase& Case : Cases)
		{
			const FTroupeInstanceHandle Handle = Store->CreateInstance(FTransform::Identity, Assets.RenderParams);
			FTroupeAnimPlayParams Play = MakeDirectPlayParams(Case.Animation, Case.StartAt, Case.bLoop, Case.Rate);
			if (Case.Transition > 0.0f)
			{
				// Starts from a wave, then blends into the case's animation.
				Store->PlayAnimation(Handle.InstanceIndex, MakeDirectPlayParams(Assets.Wave, 0.5f, true, 1.0f));
				Play.TransitionDuration = Case.Transition;
			}
			ASSERT_GT(Store->PlayAnimation(Handle.InstanceIndex, Play), -1.0f);
			if (Case.bRootMotion)
			{
				Store->SOA.Slots[static_cast<size_t>(Handle.InstanceIndex)].Flags |= ETroupeInstanceFlags::ExtractRootMotion;
			}
			Handles.push_back(Handle);
		}
	}
	for (int32 FrameNumber = 1; FrameNumber <= 90; ++FrameNumber)
	{
		if (FrameNumber == 30)
		{
			Doomed->ConditionalBeginDestroy();
		}
		Troupe->PreActorTickUpdate(LEVELTICK_All, Step);
		for (int32 Index = 0; Index < Twin->GetHighWaterMark(); ++Index)
		{
			Twin->AdvanceAnimation(Index, Step);
		}
		for (size_t Index = 0; Index < Cases.size(); ++Index)
		{
			const size_t A = static_cast<size_t>(Ours[Index].InstanceIndex);
			const size_t B = static_cast<size_t>(Theirs[Index].InstanceIndex);
			const std::string Where = "case " + std::to_string(Index) + " frame " + std::to_string(FrameNumber);
			ASSERT_EQ(Troupe->SOA.Slots[A].Flags, Twin->SOA.Slots[B].Flags) << Where;
			ASSERT_EQ(Troupe->SOA.AnimStates[A].Time, Twin->SOA.AnimStates[B].Time) << Where;
			ASSERT_EQ(Troupe->SOA.AnimStates[A].SequenceIndex, Twin->SOA.AnimStates[B].SequenceIndex) << Where;
			ASSERT_EQ(Troupe->SOA.AnimStates[A].TransitionIndex != FTroupeInstanceAnimState::NoIndex,
				Twin->SOA.AnimStates[B].TransitionIndex != FTroupeInstanceAnimState::NoIndex)
				<< Where;
			// Both stores share the collection, so a held transition has the same frames in both.
			ASSERT_EQ(Troupe->SOA.AnimationFrameIndices[A], Twin->SOA.AnimationFrameIndices[B]) << Where;
			ASSERT_EQ(Troupe->SOA.Animations[A].Get(), Twin->SOA.Animations[B].Get()) << Where;
			ASSERT_TRUE(Troupe->SOA.RootMotionDelta[A].Equals(Twin->SOA.RootMotionDelta[B], 0.0f)) << Where;
		}
		// The pass hands its notifies out before it returns; finish events wait for the next frame.
		ASSERT_EQ(Notified, Twin->AnimNotifyEvents.size()) << FrameNumber;
		ASSERT_EQ(Troupe->AnimFinishEvents.size(), Twin->AnimFinishEvents.size()) << FrameNumber;
		Notified = 0;
		Twin->AnimNotifyEvents.clear();
		Twin->AnimFinishEvents.clear();
	}
}
} // namespace
