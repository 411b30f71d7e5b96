// Cross-fades between baked sequences: sharing, the released/evictable life of cache records, the per-frame budget,
// eviction when the transition region is full, the frame count, the blended frames against a blend written here
// from the sequences, and the upload of the generated frames into the animation buffer.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "AnimationRuntime.h"
#include "BlendedCurve.h"
#include "CompactPose.h"
#include "Math/Float16.h"
#include "TroupeConsoleVariables.h"
#include "TroupeDeveloperSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint16 NoIndex = 0xFFFF;

class TroupeTransitionTest : public FTroupeFrameTest
{
protected:
	UTroupeAnimCollection* Collection = Assets.Collection;
	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	int32 SavedBudget = Settings->MaxTransitionGenerationPerFrame;

	TroupeTransitionTest() { TransitionsGeneratedThisFrame = 0; }
	~TroupeTransitionTest() override { Settings->MaxTransitionGenerationPerFrame = SavedBudget; }

	static FTroupeAnimPlayParams Params(UAnimSequenceBase* Animation, float Duration, float StartAt = 0.0f)
	{
		FTroupeAnimPlayParams Result;
		Result.Animation = Animation;
		Result.TransitionDuration = Duration;
		Result.StartAt = StartAt;
		return Result;
	}
	// An instance playing Idle from StartAt, switched to Wave through a Duration transition.
	FTroupeInstanceHandle Switch(float Duration = 0.2f, float IdleAt = 0.0f, float WaveAt = 0.0f)
	{
		const FTroupeInstanceHandle Handle = Create();
		Troupe->PlayAnimation(Handle.InstanceIndex, Params(Assets.Idle, 0.0f, IdleAt));
		Troupe->PlayAnimation(Handle.InstanceIndex, Params(Assets.Wave, Duration, WaveAt));
		return Handle;
	}
	uint16 TransitionOf(FTroupeInstanceHandle Handle) const { return Troupe->SOA.AnimStates[Slot(Handle)].TransitionIndex; }
	FTroupeTransitionKey Key(uint32 FromFrame, uint16 FrameCount = 5) const
	{
		FTroupeTransitionKey Result;
		Result.FromSequence = 0;
		Result.ToSequence = 2;
		Result.FromFrame = FromFrame;
		Result.FrameCount = FrameCount;
		return Result;
	}
};

// The local pose of Sequence at Time through the collection's bones, with its curves.
std::vector<FTransform> LocalPose(const UTroupeAnimCollection& Collection, const UAnimSequence* Sequence, double Time, FBlendedCurve& Curve)
{
	FCompactPose Pose(Collection.GetBoneContainer());
	FAnimExtractContext Context;
	Context.CurrentTime = Time;
	Context.bLooping = true;
	Curve.Empty();
	Sequence->GetBonePose(Pose, Curve, Context);
	return Pose.GetBones();
}
} // namespace

TEST_F(TroupeTransitionTest, IdenticalSwitchesShareOneTransitionAndTheFrameCountIsTheFloatProduct)
{
	const FTroupeInstanceHandle A = Switch();
	const FTroupeInstanceHandle B = Switch();
	ASSERT_NE(TransitionOf(A), NoIndex);
	EXPECT_EQ(TransitionOf(A), TransitionOf(B));
	const FTroupeTransition* Shared = Collection->GetTransition(TransitionOf(A));
	EXPECT_EQ(Shared->RefCount, 2);
	EXPECT_EQ(Shared->Key.FrameCount, 12) << "0.2 s at 60 Hz";
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot(A)], Shared->BaseFrame);
	EXPECT_EQ(Shared->BaseFrame, Collection->FrameCountSequences + Shared->FirstFrame);
	EXPECT_EQ(Shared->Key.LoopFlags, 3);

	// A different start frame in the source is another transition.
	const FTroupeInstanceHandle C = Switch(0.2f, 0.5f);
	EXPECT_NE(TransitionOf(C), TransitionOf(A));
	EXPECT_EQ(Collection->GetTransition(TransitionOf(C))->Key.FromFrame, 30u);

	// 0.35 s x 60 in single precision truncates to 21 (a double product would give 20).
	const FTroupeInstanceHandle D = Switch(0.35f);
	EXPECT_EQ(Collection->GetTransition(TransitionOf(D))->Key.FrameCount, 21);
	EXPECT_EQ(TransitionsGeneratedThisFrame, 3);
}

TEST_F(TroupeTransitionTest, ReleasedTransitionsAreReusedUntilTheyBecomeEvictable)
{
	const FTroupeInstanceHandle A = Switch();
	const uint16 Index = TransitionOf(A);
	Troupe->PlayAnimation(A.InstanceIndex, Params(Assets.Walk, 0.0f));
	EXPECT_EQ(TransitionOf(A), NoIndex);
	EXPECT_EQ(Collection->GetTransition(Index)->RefCount, 0);
	EXPECT_EQ(Collection->GetReleasedTransitions(), (std::vector<uint16>{Index}));

	const FTroupeTransitionLookup Again = Collection->FindOrAddTransition(Collection->GetTransition(Index)->Key, true);
	EXPECT_EQ(Again.Index, Index);
	EXPECT_EQ(Again.Result, ETroupeTransitionResult::Found) << "found with count 0 even when generation is refused";
	EXPECT_EQ(Collection->GetTransition(Index)->RefCount, 1);
	EXPECT_TRUE(Collection->GetReleasedTransitions().empty());

	uint16 Held = Index;
	Collection->ReleaseTransition(Held);
	EXPECT_EQ(Held, NoIndex);
	Collection->MoveReleasedTransitions();
	EXPECT_EQ(Collection->GetTransition(Index)->RefCount, -1);
	EXPECT_EQ(Collection->GetEvictableTransitions(), (std::vector<uint16>{Index}));
	const FTroupeInstanceHandle B = Switch();
	EXPECT_EQ(TransitionOf(B), Index) << "an evictable transition is found again";
	EXPECT_EQ(Collection->GetTransition(Index)->RefCount, 1);
	EXPECT_TRUE(Collection->GetEvictableTransitions().empty());
}

TEST_F(TroupeTransitionTest, BudgetDisablingAndASmallRegionStartTheSequenceDirectly)
{
	const FTroupeInstanceHandle Cached = Switch();
	ASSERT_NE(TransitionOf(Cached), NoIndex);
	Settings->MaxTransitionGenerationPerFrame = 0;
	EXPECT_NE(TransitionOf(Switch()), NoIndex) << "a cached transition is still found";
	const FTroupeInstanceHandle New = Switch(0.1f);
	EXPECT_EQ(TransitionOf(New), NoIndex);
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot(New)], Assets.Collection->Sequences[2].AnimationFrameIndex) << "Wave's first frame";

	Settings->MaxTransitionGenerationPerFrame = 200;
	GTroupeDisableTransitionGeneration = true;
	EXPECT_EQ(TransitionOf(Switch(0.1f)), NoIndex);
	GTroupeDisableTransitionGeneration = false;
	EXPECT_EQ(Collection->FindOrAddTransition(Key(3), true).Result, ETroupeTransitionResult::NotCreated);

	// The budget counts transitions across the engine frame and starts again with the next one.
	Settings->MaxTransitionGenerationPerFrame = 2;
	TransitionsGeneratedThisFrame = 0;
	EXPECT_EQ(Collection->FindOrAddTransition(Key(10), false).Result, ETroupeTransitionResult::Created);
	EXPECT_EQ(Collection->FindOrAddTransition(Key(11), false).Result, ETroupeTransitionResult::Created);
	EXPECT_EQ(Collection->FindOrAddTransition(Key(12), false).Result, ETroupeTransitionResult::NotCreated);
	Frame();
	EXPECT_EQ(Collection->FindOrAddTransition(Key(12), false).Result, ETroupeTransitionResult::Created);

	// A region smaller than the transition: creation fails, nothing is allocated.
	FTestOuter SmallOuter;
	FTroupeTestAssets Small = FTroupeTestAssets::Build(SmallOuter.Get(), false);
	Small.Collection->MaxTransitionPose = 11;
	Small.Collection->PostLoad();
	const FTroupeTransitionLookup Refused = Small.Collection->FindOrAddTransition(Key(0, 12), false);
	EXPECT_EQ(Refused.Index, INDEX_NONE);
	EXPECT_EQ(Refused.Result, ETroupeTransitionResult::Failed);
	EXPECT_EQ(Small.Collection->NumTransitionFrameAllocated, 0);
	EXPECT_EQ(Small.Collection->FindOrAddTransition(Key(0, 11), false).Result, ETroupeTransitionResult::Created);
}

TEST_F(TroupeTransitionTest, AFullRegionEvictsFromTheEndOfTheEvictableListInBatchesOfEight)
{
	// The test collection has 100 transition frames: twenty 5-frame transitions fill it.
	std::vector<uint16> Made;
	for (uint32 From = 0; From < 20; ++From)
	{
		FTroupeTransitionLookup Lookup = Collection->FindOrAddTransition(Key(From), false);
		ASSERT_EQ(Lookup.Result, ETroupeTransitionResult::Created) << From;
		Made.push_back(static_cast<uint16>(Lookup.Index));
	}
	EXPECT_EQ(Collection->NumTransitionFrameAllocated, 100);
	EXPECT_EQ(Collection->FindOrAddTransition(Key(50), false).Result, ETroupeTransitionResult::Failed) << "nothing evictable";
	Collection->GeneratePendingTransitions();
	for (uint16 Index : Made)
	{
		Collection->ReleaseTransition(Index);
	}
	Collection->MoveReleasedTransitions();
	ASSERT_EQ(Collection->GetEvictableTransitions().size(), 20u);

	// 50 frames are needed: eight evictions free 40, eight more free 80.
	const FTroupeTransitionLookup Big = Collection->FindOrAddTransition(Key(60, 50), false);
	EXPECT_EQ(Big.Result, ETroupeTransitionResult::Created);
	EXPECT_EQ(Collection->GetEvictableTransitions(), std::vector<uint16>(Made.begin(), Made.begin() + 4)) << "the first four stay";
	EXPECT_EQ(Collection->GetNumTransitions(), 5);
	for (size_t Evicted = 4; Evicted < Made.size(); ++Evicted)
	{
		// Freed slots are reused: the new transition may sit in one of them.
		EXPECT_TRUE(Made[Evicted] == Big.Index || Collection->GetTransition(Made[Evicted]) == nullptr) << Evicted;
		EXPECT_EQ(Collection->FindOrAddTransition(Key(static_cast<uint32>(Evicted)), true).Result, ETroupeTransitionResult::NotCreated)
			<< "an evicted key is gone from the index";
	}
	EXPECT_EQ(Collection->NumTransitionFrameAllocated, 4 * 5 + 50);
}

TEST_F(TroupeTransitionTest, AnEvictedTransitionThatWasStillPendingLeavesThePendingList)
{
	// Fill the region, let every transition be generated but the last, which is created after the frame's
	// generation step and released before the next: evicting it must not leave it in the pending list.
	std::vector<uint16> Made;
	for (uint32 From = 0; From < 19; ++From)
	{
		Made.push_back(static_cast<uint16>(Collection->FindOrAddTransition(Key(From), false).Index));
	}
	Collection->GeneratePendingTransitions();
	const int32 Late = Collection->FindOrAddTransition(Key(19), false).Index;
	ASSERT_EQ(Collection->GetPendingTransitions(), (std::vector<uint16>{static_cast<uint16>(Late)}));
	uint16 LateHeld = static_cast<uint16>(Late);
	Collection->ReleaseTransition(LateHeld);
	Collection->MoveReleasedTransitions();
	// Needs the 5 frames the late one holds: it is the one evicted (last of the evictable list).
	const FTroupeTransitionLookup Next = Collection->FindOrAddTransition(Key(40, 5), false);
	ASSERT_EQ(Next.Result, ETroupeTransitionResult::Created);
	EXPECT_EQ(Collection->GetPendingTransitions(), (std::vector<uint16>{static_cast<uint16>(Next.Index)}));
	EXPECT_EQ(Collection->GetPendingTransitionFrameCount(), 5);
	const size_t Staged = Collection->GetUploadFrameIndices().size();
	Collection->GeneratePendingTransitions();
	EXPECT_EQ(Collection->GetUploadFrameIndices().size(), Staged + 5) << "exactly the new transition's frames";
	EXPECT_EQ(Collection->GetUploadFrameIndices().back(), Collection->GetTransition(static_cast<uint16>(Next.Index))->BaseFrame + 4);
}

TEST_F(TroupeTransitionTest, GeneratedFramesBlendTheRunningSourceIntoTheTarget)
{
	// From Idle at 0.25 s (frame 15) to Wave at 0.5 s (frame 30), 12 frames, linear.
	const FTroupeInstanceHandle Handle = Switch(0.2f, 0.25f, 0.5f);
	const FTroupeTransition Transition = *Collection->GetTransition(TransitionOf(Handle));
	ASSERT_EQ(Transition.Key.FrameCount, 12);
	ASSERT_EQ(Transition.Key.FromFrame, 15u);
	ASSERT_EQ(Transition.Key.ToFrame, 30u);
	Collection->GeneratePendingTransitions();
	const std::vector<int32>& Frames = Collection->GetUploadFrameIndices();
	ASSERT_EQ(Frames.size(), 12u);

	const std::vector<int32>& Parents = Collection->GetBoneContainer().GetParentIndices();
	const int32 Head = Assets.Skeleton->GetReferenceSkeleton().FindBoneIndex("head");
	const int32 Hand = Assets.Skeleton->GetReferenceSkeleton().FindBoneIndex("hand_r");
	for (int32 D = 0; D < 12; ++D)
	{
		SCOPED_TRACE(D);
		EXPECT_EQ(Frames[static_cast<size_t>(D)], Transition.BaseFrame + D);
		const double Alpha = (D + 1) / 13.0;
		// The source keeps playing: frame 15 plus d frames; the target from its frame 30.
		FBlendedCurve SourceCurve;
		FBlendedCurve TargetCurve;
		const std::vector<FTransform> Source = LocalPose(*Collection, Assets.Idle, (15 + D) / 60.0, SourceCurve);
		const std::vector<FTransform> Target = LocalPose(*Collection, Assets.Wave, (30 + D) / 60.0, TargetCurve);
		std::vector<FTransform> Blend(Source.size());
		for (size_t Bone = 0; Bone < Source.size(); ++Bone)
		{
			FQuat From = Source[Bone].GetRotation();
			const FQuat To = Target[Bone].GetRotation();
			if ((From | To) < 0.0)
			{
				From = From * -1.0;
			}
			FQuat Mixed = From * (1.0 - Alpha) + To * Alpha;
			Mixed.Normalize();
			Blend[Bone] = FTransform(Mixed, FMath::Lerp(Source[Bone].GetTranslation(), Target[Bone].GetTranslation(), Alpha),
				FMath::Lerp(Source[Bone].GetScale3D(), Target[Bone].GetScale3D(), Alpha));
		}
		std::vector<FTransform> Expected;
		FAnimationRuntime::FillUpComponentSpaceTransforms(Parents, Blend, Expected);
		for (const int32 Bone : {Head, Hand})
		{
			const FTransform3f* Cached = Collection->GetCachedBoneTransform(Bone, Transition.BaseFrame + D);
			ASSERT_NE(Cached, nullptr);
			EXPECT_TRUE(Cached->GetTranslation().Equals(FVector3f(Expected[static_cast<size_t>(Bone)].GetTranslation()), 1e-3f))
				<< Bone << ": " << Cached->GetTranslation().ToString() << " vs "
				<< Expected[static_cast<size_t>(Bone)].GetTranslation().ToString();
			EXPECT_TRUE(FQuat(Cached->GetRotation()).Equals(Expected[static_cast<size_t>(Bone)].GetRotation(), 1e-4));
		}
		// The staged skinning matrices are the expected pose's.
		std::vector<float> Rows(static_cast<size_t>(Collection->RenderBoneCount) * 12);
		Collection->ComputeSkinningRows(Expected, Rows.data());
		const float* Staged = Collection->GetUploadMatrices().data() + static_cast<size_t>(D) * Rows.size();
		for (size_t Value = 0; Value < Rows.size(); ++Value)
		{
			ASSERT_NEAR(Staged[Value], Rows[Value], 1e-3f) << Value;
		}
	}
}

TEST_F(TroupeTransitionTest, AFrameUploadsTheStagedFramesIntoTheAnimationBufferAndPlaysThemThenTheTarget)
{
	const FTroupeInstanceHandle Handle = Switch(0.2f, 0.25f, 0.5f);
	const FTroupeTransition Transition = *Collection->GetTransition(TransitionOf(Handle));
	const FTroupeAnimationBuffer& Table = Collection->GetAnimationBuffer();
	ASSERT_NE(Table.Buffer, nullptr);
	const uint64 MatrixBytes = static_cast<uint64>(Table.GetMatrixBytes());
	const uint64 FrameBytes = MatrixBytes * static_cast<uint64>(Collection->RenderBoneCount);
	const std::vector<uint8> Before(Table.Buffer->GetData(), Table.Buffer->GetData() + Table.Buffer->GetSize());
	Frame(0.001f);
	EXPECT_TRUE(Collection->GetUploadFrameIndices().empty()) << "the staging went to the rendering side";
	const uint8* After = Table.Buffer->GetData();
	// Frames of the run changed, the frame after it did not.
	const uint64 Base = static_cast<uint64>(Transition.BaseFrame) * FrameBytes;
	EXPECT_NE(std::memcmp(After + Base, Before.data() + Base, FrameBytes), 0);
	EXPECT_NE(std::memcmp(After + Base + 11 * FrameBytes, Before.data() + Base + 11 * FrameBytes, FrameBytes), 0);
	EXPECT_EQ(std::memcmp(After + Base + 12 * FrameBytes, Before.data() + Base + 12 * FrameBytes, FrameBytes), 0);
	EXPECT_EQ(std::memcmp(After, Before.data(), Base), 0) << "baked frames untouched";

	// The instance shows the transition's frames while the target's offset is inside it, then the target.
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot(Handle)], Transition.BaseFrame);
	Frame(1.0f / 60.0f * 5.0f + 1e-4f);
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot(Handle)], Transition.BaseFrame + 5);
	Frame(1.0f / 60.0f * 8.0f);
	EXPECT_EQ(TransitionOf(Handle), NoIndex) << "released once the target passed the blended frames";
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot(Handle)], Collection->Sequences[2].AnimationFrameIndex + 30 + 13);
}

TEST_F(TroupeTransitionTest, InstancesOfADestroyedCollectionAreLeftAloneWithoutReadingIt)
{
	// Instances that play, hold a transition and are attached; then content destroys the collection. Frames,
	// playback, queries and releases must not touch it (checked under valgrind and the sanitizers).
	const FTroupeInstanceHandle Held = Switch();
	const FTroupeInstanceHandle Child = Create();
	ASSERT_TRUE(Troupe->AttachChild(Held, Child, "head", FTransform::Identity));
	ASSERT_NE(TransitionOf(Held), NoIndex);
	Collection->ConditionalBeginDestroy();
	Collection = nullptr;
	Frame(0.1f, 3);
	FTroupeAnimPlayParams Walk = Params(Assets.Walk, 0.2f);
	EXPECT_EQ(Troupe->PlayAnimation(Held.InstanceIndex, Walk), -1.0f);
	EXPECT_EQ(UTroupeWorldSubsystem::Troupe_GetAnimCollection(Test.World, Held), nullptr);
	EXPECT_TRUE(Troupe->GetInstanceSocketTransform(Held.InstanceIndex, "head", nullptr, false).Equals(FTransform::Identity));
	EXPECT_FALSE(Troupe->EnableDynamicPose(Held.InstanceIndex, true));
	Troupe->DestroyInstance(Held);
	EXPECT_FALSE(Troupe->IsValidHandle(Child));
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
}
