/*
 * Builds the humanoid character in code and checks that the result is complete: baked data, bone
 * and vertex counts, and a body standing on the ground at the stated height. Each sequence is then
 * played on its own instance and advanced to show that the frame index moves. Last, baked head
 * positions are compared directly, which relies on the collection holding the walk at index 1 and
 * the crouch at index 3.
 */
#include "TroupeHumanoid.h"
#include "TroupeTestWorld.h"

#include "AnimSequence.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"

#include <gtest/gtest.h>

TEST(TroupeHumanoidTests, BuildsABakedCharacterThatPlaysEverySequence)
{
	FTestOuter Outer;
	FTroupeTestWorld Test;
	const FTroupeHumanoidAssets Assets = FTroupeHumanoid::Build(Outer.Get());
	ASSERT_TRUE(Assets.Collection->IsAnimationDataReady());
	EXPECT_EQ(Assets.Skeleton->GetReferenceSkeleton().GetNum(), 18);
	EXPECT_EQ(Assets.Collection->RenderBoneCount, 18);
	EXPECT_EQ(Assets.Body->GetResourceForRendering()->LODRenderData[0].GetNumVertices(), 17 * 8);
	EXPECT_NEAR(Assets.Body->GetBounds().Max.Z, FTroupeHumanoid::Height, 1e-6);
	EXPECT_NEAR(Assets.Body->GetBounds().Min.Z, 0.0, 1e-6);

	ATroupeWorld* Troupe = Test.Troupe();
	for (UAnimSequence* Sequence : {Assets.Idle, Assets.Walk, Assets.Run, Assets.Crouch})
	{
		const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, Assets.RenderParams);
		FTroupeAnimPlayParams Params;
		Params.Animation = Sequence;
		EXPECT_FLOAT_EQ(Troupe->PlayAnimation(Handle.InstanceIndex, Params), Sequence->GetPlayLength());
		const int32 First = Troupe->SOA.AnimationFrameIndices[static_cast<size_t>(Handle.InstanceIndex)];
		Troupe->AdvanceAnimation(Handle.InstanceIndex, 0.1f);
		// A step of 0.1 seconds advances three baked frames, so the sequences are baked at 30
		// frames per second.
		EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[static_cast<size_t>(Handle.InstanceIndex)], First + 3) << Sequence->GetName();
	}
	// The crouch lowers the head; the first and last keys of a cycle match so it loops cleanly.
	const int32 Head = Assets.Skeleton->GetReferenceSkeleton().FindBoneIndex("head");
	// Frame 0 of the collection serves as the upright pose that the crouch is measured against.
	const FTransform3f* Standing = Assets.Collection->GetCachedBoneTransform(Head, 0);
	const FTransform3f* Crouching = Assets.Collection->GetCachedBoneTransform(Head, Assets.Collection->Sequences[3].AnimationFrameIndex);
	ASSERT_NE(Standing, nullptr);
	ASSERT_NE(Crouching, nullptr);
	EXPECT_LT(Crouching->GetTranslation().Z, Standing->GetTranslation().Z - 30.0f);
	const FTroupeSequenceDef& Walk = Assets.Collection->Sequences[1];
	const FTransform3f* Start = Assets.Collection->GetCachedBoneTransform(Head, Walk.AnimationFrameIndex);
	// The frame range is inclusive: a sequence starting at 10 with 5 frames ends at 14.
	const FTransform3f* End = Assets.Collection->GetCachedBoneTransform(Head, Walk.AnimationFrameIndex + Walk.AnimationFrameCount - 1);
	EXPECT_TRUE(FVector(Start->GetTranslation()).Equals(FVector(End->GetTranslation()), 1e-3));
}
