/*
 * Checks the animation code from bone hierarchy to posed component, with expected values worked
 * out by hand or through a second route such as matrix products. Most tests build a small skeleton
 * with the fixture, fill a sequence or mesh in memory, evaluate it through a bone container into a
 * pose, and compare transforms. The fixture's outer owns the objects a test creates, so tests
 * share nothing. Table-driven cases print their input on failure, so a failing row can be told
 * from its neighbours.
 */
#include "AlphaBlend.h"
#include "AnimComposite.h"
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "BlendedCurve.h"
#include "BoneContainer.h"
#include "CompactPose.h"
#include "PhysicsAsset.h"
#include "ReferenceSkeleton.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshComponent.h"
#include "SkeletalMeshSocket.h"
#include "Skeleton.h"
#include "SkinWeightVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A bare object whose one purpose is to be the outer of everything a test creates.
class UAnimationTestOuter : public UObject
{
	GENERATED_CLASS(UAnimationTestOuter, UObject)
};
} // namespace

IMPLEMENT_CLASS(UAnimationTestOuter);

namespace
{
// GoogleTest constructs a new fixture for each test, so each one gets its own outer and skeleton,
// and changes such as a retargeting mode do not leak into the next test.
class AnimationTest : public ::testing::Test
{
protected:
	UObject* Outer = NewObject<UAnimationTestOuter>();
	~AnimationTest() override { Outer->ConditionalBeginDestroy(); }

	// root -> hips (yawed 90) -> arm (mirrored) -> hand
	USkeleton* MakeSkeleton()
	{
		USkeleton* Skeleton = NewObject<USkeleton>(Outer);
		Skeleton->AddBone("root", INDEX_NONE, FTransform::Identity);
		// The yaw makes the order of multiplication visible: the arm's 20 units along X come out
		// along Y, at (0, 20, 100) in component space. With unrotated bones a swapped product
		// could pass unnoticed.
		Skeleton->AddBone("hips", 0, FTransform(FRotator(0.0, 90.0, 0.0), FVector(0.0, 0.0, 100.0)));
		// The negative X scale reverses the hand's offset as well: 20 - 10 = 10 units from the
		// hips, so the hand ends at (0, 10, 100).
		Skeleton->AddBone("arm", 1, FTransform(FQuat::Identity, FVector(20.0, 0.0, 0.0), FVector(-1.0, 1.0, 1.0)));
		Skeleton->AddBone("hand", 2, FTransform(FRotator(0.0, 30.0, 0.0), FVector(10.0, 0.0, 0.0)));
		return Skeleton;
	}

	// Root track moving 100 units along X and turning 90 degrees over the length.
	UAnimSequence* MakeRootMotion(USkeleton* Skeleton, float Length, int32 Keys)
	{
		UAnimSequence* Sequence = NewObject<UAnimSequence>(Outer);
		Sequence->SetSkeleton(Skeleton);
		Sequence->SetLengthAndKeys(Length, Keys);
		FRawAnimSequenceTrack Track;
		for (int32 Key = 0; Key < Keys; ++Key)
		{
			// Needs at least two keys, as one key would divide by zero. With 11 keys, key 5 has
			// phase 0.5: 50 units along X and a turn of 45 degrees.
			const double Phase = static_cast<double>(Key) / (Keys - 1);
			Track.PosKeys.push_back(FVector3f(static_cast<float>(100.0 * Phase), 0.0f, 0.0f));
			Track.RotKeys.push_back(FQuat4f(FQuat(FVector(0.0, 0.0, 1.0), 0.5 * UE_DOUBLE_PI * Phase)));
		}
		EXPECT_TRUE(Sequence->AddBoneTrack("root", Track));
		// ExtractRootMotion depends on this flag; RootMotionPiecesComposeToTheWholeRange clears it
		// again to see the identity come back.
		Sequence->bEnableRootMotion = true;
		return Sequence;
	}
};
} // namespace

TEST_F(AnimationTest, ReferenceSkeletonKeepsParentsBeforeChildren)
{
	FReferenceSkeleton Bones;
	EXPECT_TRUE(Bones.AddBone("root", INDEX_NONE, FTransform::Identity));
	// INDEX_NONE as parent is accepted for the first bone alone, so a hierarchy has exactly one
	// root.
	EXPECT_FALSE(Bones.AddBone("second_root", INDEX_NONE, FTransform::Identity));
	EXPECT_FALSE(Bones.AddBone("orphan", 5, FTransform::Identity));
	// Only "root" exists here, so index 1 is the one this bone itself would receive.
	EXPECT_FALSE(Bones.AddBone("self", 1, FTransform::Identity)) << "a parent must come before its child";
	EXPECT_FALSE(Bones.AddBone("ROOT", 0, FTransform::Identity)) << "names compare ignoring case";
	EXPECT_FALSE(Bones.AddBone("", 0, FTransform::Identity));
	// The refused calls must not have used up indices: this bone still gets index 1, as the count
	// and lookup below confirm.
	EXPECT_TRUE(Bones.AddBone("spine", 0, FTransform(FVector(0.0, 0.0, 5.0))));
	EXPECT_EQ(Bones.GetNum(), 2);
	EXPECT_EQ(Bones.FindBoneIndex("SPINE"), 1);
	EXPECT_EQ(Bones.GetParentIndex(1), 0);
	EXPECT_EQ(Bones.FindBoneIndex("nope"), INDEX_NONE);
}

TEST_F(AnimationTest, SkeletonMapsMeshBonesByNameAndFindsSockets)
{
	USkeleton* Skeleton = MakeSkeleton();
	USkeletalMesh* Mesh = NewObject<USkeletalMesh>(Outer);
	Mesh->SetSkeleton(Skeleton);
	FReferenceSkeleton& Bones = Mesh->GetMutableRefSkeleton();
	Bones.AddBone("root", INDEX_NONE, FTransform::Identity);
	Bones.AddBone("hand", 0, FTransform::Identity);
	Bones.AddBone("extra", 0, FTransform::Identity);
	// The table is indexed by mesh bone and holds skeleton indices. "hand" is bone 1 of the mesh
	// but bone 3 of the skeleton, and "extra" has no counterpart, hence INDEX_NONE.
	EXPECT_EQ(Skeleton->BuildMeshToSkeletonBoneTable(*Mesh), (std::vector<int32>{0, 3, INDEX_NONE}));

	Skeleton->AddSocket("Grip", "hand", FTransform(FVector(1.0, 2.0, 3.0)));
	// The mesh and the skeleton now both have a socket of this name, on different bones, so the
	// lookups below show which one wins.
	USkeletalMeshSocket* Own = Mesh->AddSocket("grip", "root", FTransform::Identity);
	EXPECT_EQ(Mesh->FindSocket("GRIP"), Own) << "the mesh's own socket comes first";
	// A lookup on the skeleton does not see the mesh's socket and still returns the one on "hand".
	EXPECT_EQ(Skeleton->FindSocket("grip")->BoneName, "hand");
	EXPECT_EQ(Skeleton->FindSocket("Grip")->GetSocketLocalTransform().GetTranslation(), FVector(1.0, 2.0, 3.0));
	EXPECT_EQ(Mesh->FindSocket("none"), nullptr);
	USkeletalMeshSocket* Shared = Skeleton->AddSocket("Head", "root", FTransform::Identity);
	EXPECT_EQ(Mesh->FindSocket("head"), Shared) << "a socket only the skeleton has is found through the mesh";
	EXPECT_EQ(Own->GetOuter(), Mesh);
	EXPECT_EQ(Shared->GetOuter(), Skeleton);
	EXPECT_EQ(Skeleton->GetSockets().size(), 2u);
	EXPECT_EQ(Mesh->GetMeshOnlySocketList(), std::vector<USkeletalMeshSocket*>{Own});

	Skeleton->AddCurveMetaData("Blink");
	Skeleton->AddCurveMetaData("BLINK");
	// Adding a name again in another case is ignored, and the first spelling stays.
	EXPECT_EQ(Skeleton->GetCurveMetaDataNames(), std::vector<std::string>{"Blink"});
}

TEST_F(AnimationTest, SkinWeightsPackIndicesThenWeightsPerVertex)
{
	struct FCase
	{
		bool b16BitIndices;
		bool b16BitWeights;
		uint32 Stride;
	};
	// Strides for 4 influences: 4 * (1 + 1) = 8, 4 * (2 + 1) = 12 with either field widened, and 4
	// * (2 + 2) = 16.
	for (const FCase& Case : std::vector<FCase>{{false, false, 8}, {true, false, 12}, {false, true, 12}, {true, true, 16}})
	{
		FSkinWeightVertexBuffer Weights;
		Weights.Init(3, 4, Case.b16BitIndices, Case.b16BitWeights);
		EXPECT_EQ(Weights.GetVertexStride(), Case.Stride);
		// Index 300 does not fit in 8 bits and is stored as 300 - 256 = 44 there, while the weight
		// 200 fits both widths.
		Weights.SetInfluence(1, 2, 300, 200);
		EXPECT_EQ(Weights.GetBoneIndex(1, 2), Case.b16BitIndices ? 300u : 300u % 256);
		EXPECT_EQ(Weights.GetBoneWeight(1, 2), 200u);
		EXPECT_EQ(Weights.GetBoneIndex(1, 3), 0u);
		EXPECT_EQ(Weights.GetBoneIndex(3, 0), 0u) << "out of range reads give 0";
		EXPECT_EQ(Weights.GetBoneIndex(0, 4), 0u);
		// Vertex 1 starts one stride in, and its indices come before its weights, so influence 2
		// lies two index widths further: byte 8 + 2 = 10 when both fields are narrow, 16 + 4 = 20
		// when both are wide.
		const size_t IndexOffset = Case.Stride + 2 * (Case.b16BitIndices ? 2 : 1);
		// Reads the raw byte to fix the layout the GPU sees. 300 is 0x012C, and with the low byte
		// first both widths have 0x2C, or 44, here.
		EXPECT_EQ(Weights.GetData()[IndexOffset], static_cast<uint8>(Case.b16BitIndices ? 300 & 0xFF : 300 % 256));
	}
	FSkinWeightVertexBuffer Wide;
	Wide.Init(1, 20, false, false);
	EXPECT_EQ(Wide.GetMaxBoneInfluences(), FSkinWeightVertexBuffer::MaxTotalInfluences);
}

TEST_F(AnimationTest, ComponentSpaceMatchesMatrixProductsIncludingMirroredBones)
{
	USkeleton* Skeleton = MakeSkeleton();
	FBoneContainer Container;
	Container.InitializeTo(Skeleton, false);
	std::vector<FTransform> Component;
	FAnimationRuntime::FillUpComponentSpaceTransforms(Container.GetParentIndices(), Container.GetRefPoseArray(), Component);
	FMatrix Expected = FMatrix::Identity;
	for (int32 Bone = 0; Bone < 4; ++Bone)
	{
		// A running product is enough because each bone of this chain is the child of the one
		// before it. Vectors are rows, so the local matrix stands left of the parent's.
		Expected = Container.GetRefPoseTransform(Bone).ToMatrixWithScale() * Expected;
		// Compared as matrices because a mirrored transform can be split into rotation and scale
		// in more than one way, while its matrix is unique.
		const FMatrix Got = Component[static_cast<size_t>(Bone)].ToMatrixWithScale();
		for (int32 Row = 0; Row < 4; ++Row)
		{
			for (int32 Column = 0; Column < 4; ++Column)
			{
				EXPECT_NEAR(Got.M[Row][Column], Expected.M[Row][Column], 1e-9) << "bone " << Bone;
			}
		}
	}
	EXPECT_LT(Component[3].GetScale3D().X, 0.0) << "the hand inherits the mirror";
	// Bones whose parent is not earlier are treated as roots instead of reading ahead.
	std::vector<FTransform> Out;
	// Bone 1 names bone 2 as its parent, which has not been computed yet when bone 1 is reached.
	// It must keep its local transform.
	FAnimationRuntime::FillUpComponentSpaceTransforms({INDEX_NONE, 2, 0},
		{FTransform::Identity, FTransform(FVector(1.0, 0.0, 0.0)), FTransform(FVector(0.0, 1.0, 0.0))}, Out);
	EXPECT_EQ(Out[1].GetTranslation(), FVector(1.0, 0.0, 0.0));
}

TEST_F(AnimationTest, SequencesInterpolateKeysAndRetargetTranslations)
{
	USkeleton* Skeleton = MakeSkeleton();
	UAnimSequence* Sequence = NewObject<UAnimSequence>(Outer);
	Sequence->SetSkeleton(Skeleton);
	Sequence->SetLengthAndKeys(1.0f, 3);
	FRawAnimSequenceTrack Track;
	// Three keys over one second stand at 0, 0.5 and 1. The steps of 10 and 20 units differ, so
	// picking the wrong pair of keys changes the result.
	Track.PosKeys = {FVector3f(0.0f, 0.0f, 0.0f), FVector3f(10.0f, 0.0f, 0.0f), FVector3f(30.0f, 0.0f, 0.0f)};
	// One key is accepted whatever the sequence's key count and holds for its full length. The two
	// position keys of Bad below are neither one nor three, so that track is refused.
	Track.RotKeys = {FQuat4f::Identity};
	EXPECT_TRUE(Sequence->AddBoneTrack("hips", Track));
	EXPECT_FALSE(Sequence->AddBoneTrack("hips", Track)) << "one track per bone";
	// The skeleton has no bone of this name.
	EXPECT_FALSE(Sequence->AddBoneTrack("tail", Track));
	FRawAnimSequenceTrack Bad;
	Bad.PosKeys = {FVector3f(), FVector3f()};
	EXPECT_FALSE(Sequence->AddBoneTrack("arm", Bad)) << "two keys for a three-key sequence";

	FBoneContainer Container;
	Container.InitializeTo(Skeleton, false);
	FCompactPose Pose(Container);
	FBlendedCurve Curve;
	struct FCase
	{
		double Time;
		bool bLooping;
		double X;
	};
	// 0.25 lies halfway between 0 and 10, and 0.75 halfway between 10 and 30. Without looping,
	// times outside the sequence hold the nearest end; with looping, 1.25 wraps to 0.25 and gives
	// 5 again.
	for (const FCase& Case : std::vector<FCase>{{0.0, false, 0.0}, {0.25, false, 5.0}, {0.75, false, 20.0}, {1.0, false, 30.0},
			 {3.0, false, 30.0}, {-1.0, false, 0.0}, {1.25, true, 5.0}})
	{
		FAnimExtractContext Context;
		Context.CurrentTime = Case.Time;
		Context.bLooping = Case.bLooping;
		// The same pose is filled again for each case, so nothing from an earlier time may remain
		// in it.
		Sequence->GetBonePose(Pose, Curve, Context);
		EXPECT_NEAR(Pose[1].GetTranslation().X, Case.X, 1e-4) << Case.Time;
		EXPECT_EQ(Pose[2].GetTranslation(), FVector(20.0, 0.0, 0.0)) << "bones without a track keep the reference";
	}

	// Against a mesh whose hips sit at half the skeleton's height, translations follow each bone's mode.
	USkeletalMesh* Short = NewObject<USkeletalMesh>(Outer);
	Short->SetSkeleton(Skeleton);
	Short->GetMutableRefSkeleton().AddBone("root", INDEX_NONE, FTransform::Identity);
	Short->GetMutableRefSkeleton().AddBone("hips", 0, FTransform(FVector(0.0, 0.0, 50.0)));
	FBoneContainer Overridden;
	// Passing the mesh puts its reference pose in place of the skeleton's, giving hips at 50
	// instead of 100.
	Overridden.InitializeTo(Skeleton, false, Short);
	EXPECT_TRUE(Overridden.HasRefPoseOverride());
	EXPECT_EQ(Overridden.GetRefPoseTransform(1).GetTranslation(), FVector(0.0, 0.0, 50.0));
	struct FRetarget
	{
		EBoneTranslationRetargetingMode Mode;
		FVector Expected;
	};
	// At 0.75 the key value is (20, 0, 0). Animation keeps it, and Skeleton takes the mesh's
	// reference of 50. AnimationScaled multiplies by 50 / 100, giving 10. AnimationRelative adds
	// the difference between the references, 50 - 100 = -50 along Z.
	for (const FRetarget& Case : std::vector<FRetarget>{{EBoneTranslationRetargetingMode::Animation, FVector(20.0, 0.0, 0.0)},
			 {EBoneTranslationRetargetingMode::Skeleton, FVector(0.0, 0.0, 50.0)},
			 {EBoneTranslationRetargetingMode::AnimationScaled, FVector(10.0, 0.0, 0.0)},
			 {EBoneTranslationRetargetingMode::AnimationRelative, FVector(20.0, 0.0, -50.0)}})
	{
		// The mode changes after Overridden was initialised, so it has to take effect when the
		// pose is evaluated and may not be fixed in the container beforehand.
		Skeleton->SetBoneTranslationRetargetingMode(1, Case.Mode);
		FAnimExtractContext Context;
		Context.CurrentTime = 0.75;
		FCompactPose Retargeted(Overridden);
		Sequence->GetBonePose(Retargeted, Curve, Context);
		EXPECT_TRUE(Retargeted[1].GetTranslation().Equals(Case.Expected, 1e-4)) << static_cast<int32>(Case.Mode);
		FBoneContainer Raw;
		// The second argument turns retargeting off, so the same keys come out under each of the
		// four modes, even with the mesh's reference present.
		Raw.InitializeTo(Skeleton, true, Short);
		FCompactPose RawPose(Raw);
		Sequence->GetBonePose(RawPose, Curve, Context);
		EXPECT_TRUE(RawPose[1].GetTranslation().Equals(FVector(20.0, 0.0, 0.0), 1e-4)) << "retargeting off plays the keys";
	}
}

TEST_F(AnimationTest, RootMotionIsTakenOutOfThePoseWhenExtracted)
{
	USkeleton* Skeleton = MakeSkeleton();
	UAnimSequence* Sequence = MakeRootMotion(Skeleton, 1.0f, 11);
	FBoneContainer Container;
	Container.InitializeTo(Skeleton, false);
	FCompactPose Pose(Container);
	FBlendedCurve Curve;
	FAnimExtractContext Context;
	Context.CurrentTime = 0.5;
	Sequence->GetBonePose(Pose, Curve, Context);
	EXPECT_NEAR(Pose[0].GetTranslation().X, 50.0, 1e-4);
	// With extraction on, the motion is left for ExtractRootMotion to deliver. If it also stayed
	// in the pose, a caller applying both would move the character twice. The origin is the root's
	// reference as well as its first key here.
	Context.bExtractRootMotion = true;
	Sequence->GetBonePose(Pose, Curve, Context);
	EXPECT_EQ(Pose[0].GetTranslation(), FVector::ZeroVector);
}

TEST_F(AnimationTest, RootMotionPiecesComposeToTheWholeRange)
{
	USkeleton* Skeleton = MakeSkeleton();
	UAnimSequence* Sequence = MakeRootMotion(Skeleton, 1.0f, 41);
	// Within the range: the motion from 0.2 to 0.7 in the root's space at 0.2.
	const FTransform Middle = Sequence->ExtractRootMotion(0.2f, 0.5f, false);
	// The root travels 50 units, but at 0.2 it has already turned 18 degrees, so in its own space
	// the motion is about (47.6, -15.5, 0) and not (50, 0, 0).
	const FTransform Expected = Sequence->ExtractRootTrackTransform(0.7f).GetRelativeTransform(Sequence->ExtractRootTrackTransform(0.2f));
	EXPECT_TRUE(Middle.Equals(Expected, 1e-6));
	// Pieces taken one after another equal one extraction, across loop boundaries too.
	for (const bool bLoop : {true, false})
	{
		// Thirty steps of 0.07 add up to 2.1 seconds. Looping from 0.3, they cross the end of the
		// sequence twice and finish near 0.4; without looping, about ten steps reach the end and
		// the rest must add nothing.
		FTransform Accumulated = FTransform::Identity;
		float Time = 0.3f;
		const float Step = 0.07f;
		for (int32 Piece = 0; Piece < 30; ++Piece)
		{
			// Each piece is expressed in the root's space at its own start, so it is applied
			// before what has been gathered so far and stands on the left. The other order would
			// turn the earlier motion by the later rotation.
			Accumulated = Sequence->ExtractRootMotion(Time, Step, bLoop) * Accumulated;
			Time = bLoop ? std::fmod(Time + Step, 1.0f) : std::min(Time + Step, 1.0f);
		}
		const FTransform Whole = Sequence->ExtractRootMotion(0.3f, 30 * Step, bLoop);
		// The tolerance is wider than for the single extraction above because rounding in the
		// float time adds up over the steps.
		EXPECT_TRUE(Accumulated.GetTranslation().Equals(Whole.GetTranslation(), 1e-2)) << bLoop;
		EXPECT_TRUE(Accumulated.GetRotation().Equals(Whole.GetRotation(), 1e-5)) << bLoop;
	}
	// Backwards and without root motion.
	EXPECT_NEAR(Sequence->ExtractRootMotion(0.5f, -0.5f, false).GetTranslation().Size(), 50.0, 1e-3);
	Sequence->bEnableRootMotion = false;
	EXPECT_TRUE(Sequence->ExtractRootMotion(0.0f, 0.5f, false).Equals(FTransform::Identity));
}

TEST_F(AnimationTest, NotifyWindowsTable)
{
	USkeleton* Skeleton = MakeSkeleton();
	UAnimSequence* Sequence = NewObject<UAnimSequence>(Outer);
	Sequence->SetSkeleton(Skeleton);
	Sequence->SetLengthAndKeys(1.0f, 2);
	// Added out of order on purpose; the last check of this test needs them sorted by time.
	for (const float Time : {0.5f, 0.0f, 1.0f, 0.25f})
	{
		// The name carries the time in hundredths, so 0.25 becomes "N25" and the table below can
		// be read as times.
		Sequence->AddNotify({Time, 0.0f, "N" + std::to_string(static_cast<int32>(Time * 100)), nullptr, nullptr, 1.0f});
	}
	struct FCase
	{
		float Start;
		float Delta;
		bool bLoop;
		std::vector<std::string> Expected;
	};
	// Playing forwards, the window is [Start, End), so 0.25 + 0.25 gives N25 but not N50. The last
	// frame counts only when playback stops there: 0.6 + 0.6 gives N100, while 0.8 + 0.5 looping
	// skips it and goes on from N0. 0.9 + 2.2 ends at 3.1, which means two full passes and then N0
	// once more. Backwards from 0.6 to 0.2 the names still come in timeline order.
	const std::vector<FCase> Cases = {
		{0.0f, 0.3f, false, {"N0", "N25"}},
		{0.25f, 0.25f, false, {"N25"}},
		{0.6f, 0.6f, false, {"N100"}},
		{0.8f, 0.5f, true, {"N0", "N25"}},
		{0.9f, 2.2f, true, {"N0", "N25", "N50", "N0", "N25", "N50", "N0"}},
		{0.6f, -0.4f, false, {"N25", "N50"}},
		// Playing backwards the window is (End, Start]; looping wraps from 0 to the end.
		{0.1f, -0.3f, true, {"N100"}},
		{0.4f, 0.0f, true, {}},
	};
	for (const FCase& Case : Cases)
	{
		// A new context for each case, so notifies gathered by one window cannot show up in the
		// next.
		FAnimNotifyContext Context;
		Sequence->GetAnimNotifies(Case.Start, Case.Delta, Case.bLoop, Context);
		std::vector<std::string> Names;
		for (const FAnimNotifyEvent* Event : Context.ActiveNotifies)
		{
			Names.push_back(Event->NotifyName);
		}
		EXPECT_EQ(Names, Case.Expected) << Case.Start << " + " << Case.Delta << (Case.bLoop ? " looping" : "");
	}
	EXPECT_EQ(Sequence->GetNotifies().front().NotifyName, "N0") << "kept in timeline order";
}

TEST_F(AnimationTest, CompositeSegmentsAreHalfOpenAndConvertTime)
{
	USkeleton* Skeleton = MakeSkeleton();
	UAnimSequence* A = MakeRootMotion(Skeleton, 1.0f, 2);
	UAnimSequence* B = MakeRootMotion(Skeleton, 2.0f, 2);
	UAnimComposite* Composite = NewObject<UAnimComposite>(Outer);
	// The second segment plays 0.5 to 1.5 of B, one second, at double rate and twice over: 1 / 2 *
	// 2 = 1 second of track. It therefore covers 1.0 to 2.0, which gives the composite its length
	// of 2.
	Composite->AnimationTrack.AnimSegments = {{A, 0.0f, 0.0f, 1.0f, 1.0f, 1}, {B, 1.0f, 0.5f, 1.5f, 2.0f, 2}};
	EXPECT_FLOAT_EQ(Composite->GetPlayLength(), 2.0f);
	const FAnimTrack& Track = Composite->AnimationTrack;
	EXPECT_EQ(Track.GetSegmentIndexAtTime(0.0f), 0);
	EXPECT_EQ(Track.GetSegmentIndexAtTime(1.0f), 1) << "a boundary belongs to the later segment";
	EXPECT_EQ(Track.GetSegmentIndexAtTime(2.0f), INDEX_NONE) << "the very end lies past the last segment";
	EXPECT_EQ(Track.GetSegmentIndexAtTime(-0.1f), INDEX_NONE);
	const FAnimSegment& Second = Track.AnimSegments[1];
	// A quarter second into the segment at double rate is 0.5 seconds of animation, added to the
	// start at 0.5.
	EXPECT_FLOAT_EQ(Second.ConvertTrackPosToAnimPos(1.25f), 1.0f);
	EXPECT_FLOAT_EQ(Second.ConvertTrackPosToAnimPos(1.5f), 0.5f) << "the second loop starts over";
	EXPECT_FLOAT_EQ(Second.ConvertTrackPosToAnimPos(2.0f), 1.5f) << "the end shows the last time";
	// A negative rate runs from the end of the range towards its start: 2.0 - 0.5 = 1.5.
	FAnimSegment Reversed{B, 0.0f, 0.0f, 2.0f, -1.0f, 1};
	EXPECT_FLOAT_EQ(Reversed.ConvertTrackPosToAnimPos(0.5f), 1.5f);
}

TEST_F(AnimationTest, CurvesAreLookedUpByNameIgnoringCase)
{
	FBlendedCurve Curve;
	Curve.Set("Smile", 0.5f);
	Curve.Set("blink", 1.0f);
	// Replaces the value of "blink" instead of adding a third curve.
	Curve.Set("BLINK", 0.25f);
	EXPECT_EQ(Curve.Num(), 2);
	EXPECT_EQ(Curve.Get("Blink"), 0.25f);
	EXPECT_EQ(Curve.Get("absent", -1.0f), -1.0f);
	// Byte order would put the capital S of "Smile" first, so this also shows that sorting ignores
	// case and that the first spelling survives a later Set.
	EXPECT_EQ(Curve.GetElements().front().Name, "blink") << "sorted by name";
	FFloatCurve Keys{"Ramp", {{0.0f, 0.0f}, {1.0f, 2.0f}}};
	EXPECT_FLOAT_EQ(Keys.Evaluate(0.5f), 1.0f);
	// Outside its keys a curve holds the value of the nearest one; it does not extend the slope.
	EXPECT_FLOAT_EQ(Keys.Evaluate(-3.0f), 0.0f);
	EXPECT_FLOAT_EQ(Keys.Evaluate(9.0f), 2.0f);
	EXPECT_EQ(FFloatCurve{}.Evaluate(0.5f), 0.0f);
}

TEST_F(AnimationTest, AggregateGeometryBoxFollowsTheBone)
{
	FKAggregateGeom Geometry;
	// Without shapes the box is invalid, which differs from a box of zero size at the bone.
	EXPECT_FALSE(Geometry.CalcAABB(FTransform::Identity).IsValid);
	// Scaled by 2 and moved by 100, the sphere has its centre at (100, 0, 20) and radius 10. It
	// sets the minimum X of 90 and the maximum Z of 30.
	Geometry.SphereElems.push_back({FVector(0.0, 0.0, 10.0), 5.0f});
	// The sizes are full lengths. The yaw turns the long side from X to Y, and scaling gives a
	// half length of 10 along Y and 2 along X and Z.
	Geometry.BoxElems.push_back({FVector::ZeroVector, FRotator(0.0, 90.0, 0.0), 10.0f, 2.0f, 2.0f});
	// The length leaves out the caps: scaled, half of it is 8 and the radius is 2, so Z runs from
	// -10 to 10. The centre moves to X = 200, which gives the maximum X of 202.
	Geometry.SphylElems.push_back({FVector(50.0, 0.0, 0.0), FRotator::ZeroRotator, 1.0f, 8.0f});
	const FBox Box = Geometry.CalcAABB(FTransform(FQuat::Identity, FVector(100.0, 0.0, 0.0), FVector(2.0, 2.0, 2.0)));
	EXPECT_TRUE(Box.Min.Equals(FVector(90.0, -10.0, -10.0), 1e-6)) << Box.ToString();
	EXPECT_TRUE(Box.Max.Equals(FVector(202.0, 10.0, 30.0), 1e-6)) << Box.ToString();
}

TEST_F(AnimationTest, SkeletalMeshComponentPosesTheMeshFromItsAnimation)
{
	USkeleton* Skeleton = MakeSkeleton();
	USkeletalMesh* Mesh = NewObject<USkeletalMesh>(Outer);
	Mesh->SetSkeleton(Skeleton);
	Mesh->GetMutableRefSkeleton().AddBone("root", INDEX_NONE, FTransform::Identity);
	// Differs from the skeleton's 100, so the check below can tell whose reference pose is used.
	Mesh->GetMutableRefSkeleton().AddBone("hips", 0, FTransform(FVector(0.0, 0.0, 90.0)));
	UAnimSequence* Walk = MakeRootMotion(Skeleton, 1.0f, 11);
	USkeletalMeshComponent* Component = NewObject<USkeletalMeshComponent>(Outer);
	Component->SetSkeletalMesh(Mesh);
	// An assertion, since the next line indexes element 1 and may not run on a shorter array.
	ASSERT_EQ(Component->GetComponentSpaceTransforms().size(), 2u);
	EXPECT_EQ(Component->GetComponentSpaceTransforms()[1].GetTranslation(), FVector(0.0, 0.0, 90.0)) << "the mesh's own reference";
	EXPECT_EQ(Component->GetRequiredBones(), (std::vector<uint16>{0, 1}));
	Component->PlayAnimation(Walk, true);
	Component->TickAnimation(0.5f);
	// The root's movement stays in the pose: half of the 100 units after half a second.
	EXPECT_NEAR(Component->GetComponentSpaceTransforms()[0].GetTranslation().X, 50.0, 1e-3);
	Component->SetPlayRate(2.0f);
	// Half a second at double rate advances by one second, from 0.5 to 1.5, which wraps to 0.5.
	Component->TickAnimation(0.5f);
	EXPECT_NEAR(Component->GetPosition(), 0.5f, 1e-6) << "looped";
	Component->PlayAnimation(Walk, false);
	// Overshoots the one-second sequence. Without looping, the position stops at the end and
	// playback ends by itself.
	Component->TickAnimation(2.0f);
	EXPECT_FALSE(Component->IsPlaying());
	EXPECT_FLOAT_EQ(Component->GetPosition(), 1.0f);
}

// For each option the test checks both ends, two inner points, clamping of alphas outside 0 to 1,
// and that the curve never falls.
TEST(AlphaBlendTests, EveryCurveRunsFromZeroToOneWithItsMidpoint)
{
	struct FCase
	{
		EAlphaBlendOption Option;
		float AtQuarter;
		float AtHalf;
	};
	// Values at 0.25 and 0.5 computed from each curve's formula.
	const std::vector<FCase> Cases = {
		{EAlphaBlendOption::Linear, 0.25f, 0.5f},
		{EAlphaBlendOption::Cubic, 0.15625f, 0.5f},
		{EAlphaBlendOption::HermiteCubic, 0.15625f, 0.5f},
		{EAlphaBlendOption::Sinusoidal, 0.1464466f, 0.5f},
		{EAlphaBlendOption::QuadraticInOut, 0.125f, 0.5f},
		{EAlphaBlendOption::CubicInOut, 0.0625f, 0.5f},
		{EAlphaBlendOption::QuarticInOut, 0.03125f, 0.5f},
		{EAlphaBlendOption::QuinticInOut, 0.015625f, 0.5f},
		{EAlphaBlendOption::CircularIn, 0.0317542f, 0.1339746f},
		{EAlphaBlendOption::CircularOut, 0.6614378f, 0.8660254f},
		{EAlphaBlendOption::CircularInOut, 0.0669873f, 0.5f},
		{EAlphaBlendOption::ExpIn, 0.0055243f, 0.03125f},
		{EAlphaBlendOption::ExpOut, 0.8232233f, 0.96875f},
		{EAlphaBlendOption::ExpInOut, 0.015625f, 0.5f},
		{EAlphaBlendOption::Custom, 0.25f, 0.5f},
	};
	for (const FCase& Case : Cases)
	{
		// Adds the option's number to each failure inside the loop, which otherwise would not say
		// which curve failed.
		SCOPED_TRACE(static_cast<int>(Case.Option));
		// The tolerance matters for the exponential curves: a plain 2^(10 * (a - 1)) is still
		// about 0.00098 at 0, so the ends have to come out exact.
		EXPECT_NEAR(FAlphaBlend::AlphaToBlendOption(0.0f, Case.Option), 0.0f, 1e-6f);
		EXPECT_NEAR(FAlphaBlend::AlphaToBlendOption(1.0f, Case.Option), 1.0f, 1e-6f);
		// Two examples: Cubic gives 3 * 0.0625 - 2 * 0.015625 = 0.15625, and ExpIn gives 2^-7.5,
		// about 0.00552.
		EXPECT_NEAR(FAlphaBlend::AlphaToBlendOption(0.25f, Case.Option), Case.AtQuarter, 1e-5f);
		EXPECT_NEAR(FAlphaBlend::AlphaToBlendOption(0.5f, Case.Option), Case.AtHalf, 1e-5f);
		EXPECT_EQ(FAlphaBlend::AlphaToBlendOption(-3.0f, Case.Option), FAlphaBlend::AlphaToBlendOption(0.0f, Case.Option)) << "clamped";
		EXPECT_EQ(FAlphaBlend::AlphaToBlendOption(7.0f, Case.Option), FAlphaBlend::AlphaToBlendOption(1.0f, Case.Option)) << "clamped";
		float Previous = 0.0f;
		for (int Step = 0; Step <= 100; ++Step)
		{
			const float Value = FAlphaBlend::AlphaToBlendOption(static_cast<float>(Step) / 100.0f, Case.Option);
			// The small allowance covers float rounding between neighbouring steps where a curve
			// is almost flat.
			EXPECT_GE(Value, Previous - 1e-6f) << "falls at step " << Step;
			Previous = Value;
		}
	}
}
