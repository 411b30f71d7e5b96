// Dynamic poses: slot limits, the two alternating frames of a tied instance, enabling and disabling (also after the
// collection went or the instance changed description), the pose built from a skeletal mesh component and its
// upload into the animation buffer.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "AnimationRuntime.h"
#include "Components/SceneComponent.h"
#include "Math/Float16.h"
#include "SkeletalMeshComponent.h"
#include "Skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using S = UTroupeWorldSubsystem;

namespace
{
// Adds Dyn, a second asset set whose own collection has room for two dynamic poses, beside the
// shared Assets, whose collection has none. Instances from CreateDyn() can turn dynamic while
// those from Create() are refused.
class TroupeDynamicPoseTest : public FTroupeFrameTest
{
protected:
	// Has to stand before Dyn: members are initialised in declaration order, and Build() already
	// calls DynOuter.Get(), just as Collection reads Dyn.
	FTestOuter DynOuter;
	FTroupeTestAssets Dyn = Build(2);
	UTroupeAnimCollection* Collection = Dyn.Collection;
	UWorld* World = Test.World;

	// Writes the limit before calling PostLoad(), so that PostLoad() runs on a collection that
	// already has it.
	FTroupeTestAssets Build(int32 MaxDynamicPose)
	{
		FTroupeTestAssets Result = FTroupeTestAssets::Build(DynOuter.Get(), false);
		Result.Collection->MaxDynamicPose = MaxDynamicPose;
		Result.Collection->PostLoad();
		return Result;
	}
	FTroupeInstanceHandle CreateDyn() { return Troupe->CreateInstance(FTransform::Identity, Dyn.RenderParams); }
	int32 FrameOf(FTroupeInstanceHandle Handle) const { return Troupe->SOA.AnimationFrameIndices[Slot(Handle)]; }
	// Reads the flag on the instance itself, so a refused enable that still left the flag behind
	// would show up.
	bool IsDynamic(FTroupeInstanceHandle Handle) const
	{
		return Troupe->SOA.Slots[Slot(Handle)].HasAnyFlags(ETroupeInstanceFlags::DynamicPose);
	}
	// A registered component in its own actor at Location, showing the body posed by Wave.
	USkeletalMeshComponent* MakeComponent(const FVector& Location)
	{
		AActor* Actor = World->SpawnActor<AActor>();
		USkeletalMeshComponent* Component = NewObject<USkeletalMeshComponent>(Actor);
		Actor->SetRootComponent(Component);
		Component->SetSkeletalMesh(Dyn.Body);
		Component->RegisterComponent();
		Component->SetWorldLocation(Location);
		Component->PlayAnimation(Dyn.Wave, true);
		// Moves playback 0.7 seconds into Wave, so that the pose compared later is not simply the
		// start of the clip.
		Component->SetPosition(0.7f);
		return Component;
	}
};
} // namespace

TEST_F(TroupeDynamicPoseTest, SlotsAreLimitedAndEnablingTwiceTakesNoSecondSlot)
{
	const FTroupeInstanceHandle Plain = Create();
	EXPECT_FALSE(Troupe->EnableDynamicPose(Plain.InstanceIndex, true)) << "the shared assets have no dynamic poses";
	EXPECT_FALSE(IsDynamic(Plain));

	const FTroupeInstanceHandle A = CreateDyn();
	const FTroupeInstanceHandle B = CreateDyn();
	const FTroupeInstanceHandle C = CreateDyn();
	// A takes the first of the two slots. If the repeated call took another one, the collection
	// would be full and B would be refused instead of C.
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, true));
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, true)) << "already dynamic";
	EXPECT_TRUE(Troupe->EnableDynamicPose(B.InstanceIndex, true)) << "the second slot is still free";
	EXPECT_FALSE(Troupe->EnableDynamicPose(C.InstanceIndex, true));
	EXPECT_FALSE(IsDynamic(C));
	// Dynamic frames lie behind the sequence frames and the baked transition poses. Each slot owns
	// two neighbouring frames, so slot 0 begins at First and slot 1 at First + 2.
	const int32 First = Collection->GetDynamicPoseFirstFrame();
	EXPECT_EQ(First, Collection->FrameCountSequences + Collection->GetBakedMaxTransitionPose());
	EXPECT_EQ(FrameOf(A), First);
	EXPECT_EQ(FrameOf(B), First + 2);

	// Playback leaves dynamic instances alone.
	FTroupeAnimPlayParams Walk;
	Walk.Animation = Dyn.Walk;
	EXPECT_EQ(Troupe->PlayAnimation(A.InstanceIndex, Walk), -1.0f);

	// Disabling does not resume an animation: the instance drops to frame 0 and is left stopped.
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, false));
	EXPECT_EQ(FrameOf(A), 0);
	EXPECT_TRUE(Troupe->SOA.Slots[Slot(A)].HasAnyFlags(ETroupeInstanceFlags::Stopped));
	EXPECT_TRUE(Troupe->EnableDynamicPose(C.InstanceIndex, true)) << "A's slot is free again";
	// Releasing an instance gives its slot back too.
	Troupe->DestroyInstance(B);
	// C and B held both slots before the destroy, so A can only succeed here with the one B gave
	// back.
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, true));
}

TEST_F(TroupeDynamicPoseTest, ATiedInstanceAlternatesBetweenItsTwoFramesAndShowsTheComponentsPose)
{
	const FTroupeInstanceHandle Handle = CreateDyn();
	USkeletalMeshComponent* Component = MakeComponent(FVector(10, 20, 30));
	// Binding also makes the instance dynamic and puts it on the first frame of its slot, which is
	// why the loop below expects First as the previous frame of its first pass.
	S::TroupeBindToComponent(World, Handle, Component, 7, true);
	ASSERT_EQ(S::TroupeGetBoundComponent(World, Handle), Component);
	const int32 First = Collection->GetDynamicPoseFirstFrame();
	std::vector<int32> Frames;
	for (int32 Count = 0; Count < 4; ++Count)
	{
		Frame();
		Frames.push_back(FrameOf(Handle));
		// The previous index has to name the frame shown one update earlier, so the pair swaps
		// each time: (First + 1, First), then (First, First + 1).
		EXPECT_EQ(Troupe->SOA.PrevAnimationFrameIndices[Slot(Handle)], Count == 0 ? First : Frames[static_cast<size_t>(Count) - 1]);
	}
	EXPECT_EQ(Frames, (std::vector<int32>{First + 1, First, First + 1, First}));
	EXPECT_EQ(Troupe->GetInstanceTransform(Handle.InstanceIndex).GetTranslation(), FVector(10, 20, 30)) << "copied transform";

	// The staged frame of the last update reached the animation buffer: the component's pose, with identity for
	// the skeleton bones the body does not have.
	std::vector<FTransform> Expected(static_cast<size_t>(Collection->AnimationBoneCount), FTransform::Identity);
	const std::vector<int32> MeshToSkeleton = Collection->Skeleton->BuildMeshToSkeletonBoneTable(*Dyn.Body);
	// Only the required bones are copied. The component's array is indexed by mesh bone and the
	// collection's by skeleton bone, hence the table in between.
	for (const uint16 MeshBone : Component->GetRequiredBones())
	{
		Expected[static_cast<size_t>(MeshToSkeleton[MeshBone])] = Component->GetComponentSpaceTransforms()[MeshBone];
	}
	std::vector<float> Rows(static_cast<size_t>(Collection->RenderBoneCount) * 12);
	Collection->ComputeSkinningRows(Expected, Rows.data());
	const FTroupeAnimationBuffer& Table = Collection->GetAnimationBuffer();
	// A matrix is 12 values, three rows of four, so 24 bytes means half floats of 2 bytes each.
	// The decoding below knows only that layout and full floats.
	ASSERT_TRUE(Table.IsHighPrecision() || Table.GetMatrixBytes() == 24);
	// Frames lie one after another with RenderBoneCount matrices each. The cast comes before the
	// multiplication so that a large table cannot overflow 32 bits.
	const int64 FirstMatrix = static_cast<int64>(Frames.back()) * Collection->RenderBoneCount;
	for (int32 Bone = 0; Bone < Collection->RenderBoneCount; ++Bone)
	{
		const uint8* Element = Table.Buffer->GetData() + (FirstMatrix + Bone) * Table.GetMatrixBytes();
		for (int32 Value = 0; Value < 12; ++Value)
		{
			float Stored;
			if (Table.IsHighPrecision())
			{
				std::memcpy(&Stored, Element + Value * 4, 4);
			}
			else
			{
				uint16 Bits;
				std::memcpy(&Bits, Element + Value * 2, 2);
				Stored = FFloat16::HalfBitsToFloat(Bits);
			}
			// The tolerance leaves room for half floats: between 16 and 32 their neighbours are
			// 1/64, about 0.016, apart.
			ASSERT_NEAR(Stored, Rows[static_cast<size_t>(Bone) * 12 + Value], 2e-2f) << Bone << "/" << Value;
		}
	}

	// Unbinding hands back the binding; keeping the pose freezes the instance on its slot.
	USkeletalMeshComponent* Out = nullptr;
	int32 UserData = 0;
	S::TroupeUnbindFromComponent(World, Handle, true, Out, UserData);
	EXPECT_EQ(Out, Component);
	EXPECT_EQ(UserData, 7);
	const int32 Frozen = FrameOf(Handle);
	// Three updates are an odd number, so an instance that still alternated would end on the other
	// frame of its slot.
	Frame(1.0f / 60.0f, 3);
	EXPECT_EQ(FrameOf(Handle), Frozen);
	EXPECT_TRUE(IsDynamic(Handle));
	// The binding is already gone, so the outputs become null and -1, yet the call still has work
	// to do: without keeping the pose it gives up the dynamic state.
	S::TroupeUnbindFromComponent(World, Handle, false, Out, UserData);
	EXPECT_EQ(Out, nullptr);
	EXPECT_EQ(UserData, -1);
	EXPECT_EQ(FrameOf(Handle), 0);
	EXPECT_FALSE(IsDynamic(Handle));
}

TEST_F(TroupeDynamicPoseTest, DisablingAfterTheCollectionWentOrTheDescriptionChangedClearsEverything)
{
	const FTroupeInstanceHandle Handle = CreateDyn();
	USkeletalMeshComponent* Component = MakeComponent(FVector::ZeroVector);
	S::TroupeBindToComponent(World, Handle, Component, 1, false);
	ASSERT_TRUE(IsDynamic(Handle));
	// Moving to another description keeps the slot of the collection it was taken from.
	S::Troupe_SetRenderParam(World, Handle, Assets.RenderParams);
	// Handle now uses a description whose collection has no dynamic poses, so the slot has to be
	// returned to the collection it came from. Both A and B getting a slot below proves that it
	// was.
	EXPECT_TRUE(Troupe->EnableDynamicPose(Handle.InstanceIndex, false));
	const FTroupeInstanceHandle A = CreateDyn();
	const FTroupeInstanceHandle B = CreateDyn();
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, true));
	EXPECT_TRUE(Troupe->EnableDynamicPose(B.InstanceIndex, true)) << "the moved instance gave its slot back to its own collection";

	// A tied instance whose collection is destroyed: disabling still clears the flag and the tie.
	S::TroupeBindToComponent(World, A, Component, 2, false);
	ASSERT_EQ(Troupe->DynamicPosTiedMap.count(A.InstanceIndex), 1u);
	Collection->ConditionalBeginDestroy();
	// Runs an update while A is still tied to a destroyed collection, before anything has cleaned
	// up the tie.
	Frame();
	EXPECT_TRUE(Troupe->EnableDynamicPose(A.InstanceIndex, false));
	EXPECT_FALSE(IsDynamic(A));
	EXPECT_EQ(Troupe->DynamicPosTiedMap.count(A.InstanceIndex), 0u);
	Troupe->DestroyInstance(B);
	// Handle and A were disabled and B was destroyed while dynamic; each of these ways out has to
	// remove its own entry for the maps to end up empty.
	EXPECT_TRUE(Troupe->DynamicPoseSlots.empty());
	EXPECT_TRUE(Troupe->DynamicPosTiedMap.empty());
}
