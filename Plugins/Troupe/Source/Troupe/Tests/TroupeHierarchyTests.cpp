// Instances attached to instances: placement from the parent's transform and baked bones against transforms composed
// by hand, child order, re-attaching, depth-first destruction, refused cycles, sockets, and root-motion application.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "AnimationRuntime.h"
#include "Math/Rotator.h"
#include "ReferenceSkeleton.h"
#include "SkeletalMeshSocket.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Tolerance widens only the translation check; rotation and scale are held to a fixed 1e-4. The
// three parts are checked one by one, so a failure shows which part of the transform is off.
void ExpectNear(const FTransform& Actual, const FTransform& Expected, double Tolerance = 1e-3)
{
	EXPECT_TRUE(Actual.GetTranslation().Equals(Expected.GetTranslation(), Tolerance))
		<< Actual.GetTranslation().ToString() << " vs " << Expected.GetTranslation().ToString();
	// A quaternion and its negation describe the same rotation, and composing transforms along
	// different paths may end on either sign, so both are accepted.
	EXPECT_TRUE(Actual.GetRotation().Equals(Expected.GetRotation(), 1e-4) || Actual.GetRotation().Equals(-Expected.GetRotation(), 1e-4));
	EXPECT_TRUE(Actual.GetScale3D().Equals(Expected.GetScale3D(), 1e-4));
}

class TroupeHierarchyTest : public FTroupeFrameTest
{
protected:
	int32 Bone(const char* Name) const { return Assets.Skeleton->GetReferenceSkeleton().FindBoneIndex(Name); }
	// Reads the pose at the frame the instance is on now, so a test that advances time must call
	// this after Frame(), not before. A bone with no cached transform yields identity, which looks
	// the same as following the root; the tests therefore also check BoneIndex where the
	// difference matters.
	FTransform BakedBone(FTroupeInstanceHandle Handle, const char* Name) const
	{
		const FTransform3f* Baked = Assets.Collection->GetCachedBoneTransform(Bone(Name), Troupe->SOA.AnimationFrameIndices[Slot(Handle)]);
		return Baked ? Baked->ToTransform() : FTransform::Identity;
	}
	// Turns the indices from CollectSubtree into handles without changing the walk's order, so
	// comparisons cover both order and slot versions. The starting instance is not part of the
	// result.
	std::vector<FTroupeInstanceHandle> Descendants(FTroupeInstanceHandle Handle) const
	{
		std::vector<int32> Indices;
		Troupe->CollectSubtree(Handle.InstanceIndex, Indices);
		std::vector<FTroupeInstanceHandle> Result;
		for (const int32 Index : Indices)
		{
			Result.push_back(Troupe->GetHandle(Index));
		}
		return Result;
	}
	// The zero transition duration starts the walk without asking for a blend, so the expected
	// values can be taken from the walk alone. PlayAnimation must return a positive length for the
	// call to count as started.
	void PlayWalk(FTroupeInstanceHandle Handle, float StartAt = 0.0f)
	{
		FTroupeAnimPlayParams Params;
		Params.Animation = Assets.Walk;
		Params.StartAt = StartAt;
		Params.TransitionDuration = 0.0f;
		ASSERT_GT(Troupe->PlayAnimation(Handle.InstanceIndex, Params), 0.0f);
	}
};
} // namespace

TEST_F(TroupeHierarchyTest, AChildFollowsItsParentAtTheRelativeTransformEveryFrame)
{
	const FTransform ParentAt(FRotator(0.0, 90.0, 30.0), FVector(100.0, 50.0, 0.0), FVector(2.0, 2.0, 2.0));
	const FTroupeInstanceHandle Parent = Create(ParentAt);
	const FTroupeInstanceHandle Child = Create();
	const FTransform Relative(FVector(0.0, 0.0, 100.0));
	ASSERT_TRUE(Troupe->AttachChild(Parent, Child, "", Relative));
	// No Frame() has run yet, so this shows that AttachChild places the child at once. In Relative
	// * ParentAt the left transform applies first: the offset is scaled and rotated by the parent,
	// then moved to it.
	ExpectNear(Troupe->GetInstanceTransform(Child.InstanceIndex), Relative * ParentAt);
	// 100 units along the parent's up axis, scaled by 2.
	EXPECT_NEAR((Troupe->GetInstanceTransform(Child.InstanceIndex).GetTranslation() - ParentAt.GetTranslation()).Size(), 200.0, 1e-3);

	// The new parent transform also mirrors the Y axis. The child's offset lies on Z, so the pitch
	// of 45 degrees turns (0, 0, 100) into about (-70.7, 0, 70.7) and the child ends near (-370.7,
	// 10, 75.7).
	const FTransform Moved(FRotator(45.0, 0.0, 0.0), FVector(-300.0, 10.0, 5.0), FVector(1.0, -1.0, 1.0));
	Troupe->SetInstanceTransform(Parent.InstanceIndex, Moved);
	Frame();
	ExpectNear(Troupe->GetInstanceTransform(Child.InstanceIndex), Relative * Moved);
}

TEST_F(TroupeHierarchyTest, ChildrenAtACachedBoneFollowItsBakedPoseOthersTheRoot)
{
	const FTransform ParentAt(FRotator(0.0, 30.0, 0.0), FVector(10.0, 20.0, 30.0));
	const FTroupeInstanceHandle Parent = Create(ParentAt);
	// Starting inside the walk rather than at its beginning makes the test depend on the parent's
	// current frame.
	PlayWalk(Parent, 0.2f);
	const FTransform Relative(FRotator(0.0, 0.0, 10.0), FVector(1.0, 2.0, 3.0));
	struct FCase
	{
		const char* Name;
		bool bFollowsBone;
	};
	// head and hand_r are cached; spine is not (so its socket falls back too); a missing name falls back.
	const std::vector<FCase> Cases = {{"head", true}, {"hand_r", true}, {"spine", false}, {"SkeletonSocket", false}, {"nope", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTroupeInstanceHandle Child = Create();
		ASSERT_TRUE(Troupe->AttachChild(Parent, Child, Case.Name, Relative));
		// The parent goes on playing, so its frame index changes here. The baked bone has to be
		// read after this call to match the pose the child was placed with.
		Frame();
		const FTransform Attach = Case.bFollowsBone ? BakedBone(Parent, Case.Name) : FTransform::Identity;
		ExpectNear(Troupe->GetInstanceTransform(Child.InstanceIndex), Relative * Attach * ParentAt);
		// An unusable attach name does not make AttachChild fail: the child is attached with
		// INDEX_NONE and follows the parent's root, which is why identity stands in for the bone
		// above.
		EXPECT_EQ(Troupe->FindHierarchyEntry(Child.InstanceIndex)->BoneIndex, Case.bFollowsBone ? Bone(Case.Name) : INDEX_NONE);
	}
}

TEST_F(TroupeHierarchyTest, SocketTransformsComposeSocketBoneAndInstance)
{
	const FTransform At(FRotator(10.0, 20.0, 0.0), FVector(5.0, 6.0, 7.0), FVector(1.5, 1.5, 1.5));
	const FTroupeInstanceHandle Handle = Create(At);
	// No Frame() follows, so both sides of each comparison read the frame index just as
	// PlayAnimation left it.
	PlayWalk(Handle, 0.3f);
	const FTransform HatSocket = Assets.Hat->FindSocket("HatSocket")->GetSocketLocalTransform();
	// The last argument chooses the space. With false the result stops at socket times bone,
	// relative to the instance; with true the instance transform is applied on top.
	ExpectNear(Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "HatSocket", Assets.Hat, false),
		HatSocket * BakedBone(Handle, "head"));
	ExpectNear(Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "HatSocket", Assets.Hat, true),
		HatSocket * BakedBone(Handle, "head") * At);
	// A bone name that is no socket: the baked bone of the current frame.
	ExpectNear(Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "hand_r", nullptr, true), BakedBone(Handle, "hand_r") * At);
	// No name, or a name that is nowhere: identity, or the instance transform in world space.
	ExpectNear(Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "", nullptr, true), At);
	ExpectNear(Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "nope", nullptr, false), FTransform::Identity);
}

TEST_F(TroupeHierarchyTest, ChildListsReattachAndDetach)
{
	const FTroupeInstanceHandle P = Create();
	const FTroupeInstanceHandle Q = Create();
	const FTroupeInstanceHandle C1 = Create();
	const FTroupeInstanceHandle C2 = Create();
	const FTroupeInstanceHandle G = Create();
	ASSERT_TRUE(Troupe->AttachChild(P, C1, "", FTransform::Identity));
	ASSERT_TRUE(Troupe->AttachChild(P, C2, "", FTransform::Identity));
	ASSERT_TRUE(Troupe->AttachChild(C2, G, "", FTransform::Identity));
	// A new child goes to the front of its parent's list. P received C1 and then C2, so the walk
	// visits C2, goes down to G, and only then reaches C1.
	EXPECT_EQ(Descendants(P), (std::vector<FTroupeInstanceHandle>{C2, G, C1})) << "the latest child first, each before its children";
	EXPECT_TRUE(Troupe->IsAncestorOf(P.InstanceIndex, G.InstanceIndex));
	EXPECT_FALSE(Troupe->IsAncestorOf(C1.InstanceIndex, G.InstanceIndex));

	// C2 is still attached to P here. AttachChild has to unlink it from the old list itself, and G
	// moves along because it hangs on C2 and not on P.
	ASSERT_TRUE(Troupe->AttachChild(Q, C2, "", FTransform::Identity));
	EXPECT_EQ(Descendants(P), (std::vector<FTroupeInstanceHandle>{C1}));
	EXPECT_EQ(Descendants(Q), (std::vector<FTroupeInstanceHandle>{C2, G}));

	Troupe->DetachFromParent(C2.InstanceIndex);
	EXPECT_TRUE(Descendants(Q).empty());
	EXPECT_EQ(Descendants(C2), (std::vector<FTroupeInstanceHandle>{G})) << "a detached instance keeps its children";
	EXPECT_EQ(Troupe->FindHierarchyEntry(C2.InstanceIndex)->Parent, INDEX_NONE);

	// The slot index is that of a live instance and only the version differs, so the refusal must
	// come from the version check.
	EXPECT_FALSE(Troupe->AttachChild({P.InstanceIndex, P.Version + 1}, C1, "", FTransform::Identity)) << "a stale parent";
	EXPECT_EQ(Troupe->FindHierarchyEntry(C1.InstanceIndex)->Parent, P.InstanceIndex) << "refusal changes nothing";
}

TEST_F(TroupeHierarchyTest, CyclesAreRefused)
{
	const FTroupeInstanceHandle A = Create();
	const FTroupeInstanceHandle B = Create();
	const FTroupeInstanceHandle C = Create();
	ASSERT_TRUE(Troupe->AttachChild(A, B, "", FTransform::Identity));
	ASSERT_TRUE(Troupe->AttachChild(B, C, "", FTransform::Identity));
	// C is already below A through B, so this link would close the loop A, B, C, A, and a walk
	// down the children would have no end.
	EXPECT_FALSE(Troupe->AttachChild(C, A, "", FTransform::Identity)) << "A below its own grandchild";
	EXPECT_FALSE(Troupe->AttachChild(B, B, "", FTransform::Identity)) << "an instance below itself";
	EXPECT_EQ(Descendants(A), (std::vector<FTroupeInstanceHandle>{B, C}));
	EXPECT_EQ(Troupe->FindHierarchyEntry(A.InstanceIndex)->Parent, INDEX_NONE);
	Frame();
	// Destroying the root must take exactly B and C with it, which also shows that the refused
	// calls left no stray links behind.
	Troupe->DestroyInstance(A);
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
}

TEST_F(TroupeHierarchyTest, DestructionIsDepthFirstAndADeepChainSurvivesTheWalk)
{
	const FTroupeInstanceHandle P = Create();
	const FTroupeInstanceHandle C = Create();
	const FTroupeInstanceHandle G = Create();
	const FTroupeInstanceHandle Sibling = Create();
	Troupe->AttachChild(P, C, "", FTransform::Identity);
	Troupe->AttachChild(C, G, "", FTransform::Identity);
	Troupe->AttachChild(P, Sibling, "", FTransform::Identity);
	// C sits behind Sibling in P's child list, because the later child goes first. Removing C has
	// to take G along and still leave P with an intact list.
	Troupe->DestroyInstance(C);
	EXPECT_TRUE(Troupe->IsValidHandle(P));
	EXPECT_FALSE(Troupe->IsValidHandle(G)) << "a grandchild goes with its parent";
	EXPECT_EQ(Descendants(P), (std::vector<FTroupeInstanceHandle>{Sibling}));
	Troupe->DestroyInstance(P);
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
	EXPECT_TRUE(Troupe->Hierarchy.IsEmpty());

	// A chain far deeper than a recursive walk's stack would allow, moved, placed and destroyed.
	constexpr int32 Depth = 100000;
	FTroupeInstanceHandle Previous = Create();
	const FTroupeInstanceHandle Root = Previous;
	for (int32 Link = 1; Link < Depth; ++Link)
	{
		const FTroupeInstanceHandle Next = Create();
		Troupe->AttachChild(Previous, Next, "", FTransform(FVector(1.0, 0.0, 0.0)));
		Previous = Next;
	}
	// One Frame() must carry this move through all 99999 links, so each parent has to be placed
	// before its child. Every link adds 1 on X, which puts the last instance at X = 99999, with Z
	// = 7 inherited from the root.
	Troupe->SetInstanceTransform(Root.InstanceIndex, FTransform(FVector(0.0, 0.0, 7.0)));
	Frame();
	EXPECT_NEAR(Troupe->GetInstanceTransform(Previous.InstanceIndex).GetTranslation().X, Depth - 1, 1e-6);
	EXPECT_NEAR(Troupe->GetInstanceTransform(Previous.InstanceIndex).GetTranslation().Z, 7.0, 1e-9);
	Troupe->DestroyInstance(Root);
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
}

TEST_F(TroupeHierarchyTest, RootMotionMovesAnInstanceOnlyWhileApplyIsSet)
{
	const FTransform Start(FRotator(0.0, 90.0, 0.0), FVector(10.0, 0.0, 0.0), FVector(2.0, 2.0, 2.0));
	const FTroupeInstanceHandle Handle = Create(Start);
	// Extract fills the per-instance delta and Apply moves the instance by it. Both are set before
	// the walk starts, so the first step is already covered.
	Troupe->SOA.Slots[Slot(Handle)].Flags |= ETroupeInstanceFlags::ExtractRootMotion | ETroupeInstanceFlags::ApplyRootMotion;
	PlayWalk(Handle);
	const float Step = 0.1f;
	Frame(Step);
	// The delta is on the left, so it is in the instance's own space: the walk's movement is
	// doubled by the scale and turned by the 90 degree yaw.
	const FTransform Expected = Assets.Walk->ExtractRootMotion(0.0f, Step, true) * Start;
	ExpectNear(Troupe->GetInstanceTransform(Handle.InstanceIndex), Expected);
	EXPECT_GT((Expected.GetTranslation() - Start.GetTranslation()).Size(), 1.0) << "the walk moves";
	// An applied delta must go back to identity, or the next frame could apply it again.
	EXPECT_TRUE(Troupe->SOA.RootMotionDelta[Slot(Handle)].Equals(FTransform3f::Identity)) << "the delta is used up";

	// Extraction stays on, so the walk still yields motion in the following frames, but the
	// instance has to stay where it is.
	Troupe->SOA.Slots[Slot(Handle)].Flags &= ~ETroupeInstanceFlags::ApplyRootMotion;
	const FTransform Before = Troupe->GetInstanceTransform(Handle.InstanceIndex);
	Frame(Step, 3);
	ExpectNear(Troupe->GetInstanceTransform(Handle.InstanceIndex), Before);
}

TEST_F(TroupeHierarchyTest, RootMotionSwitchedOnByATimerCallbackAppliesInTheSameFrame)
{
	// The root-motion pass may skip its scan when the animation pass saw no instance applying root motion; a
	// timer callback between the two can switch it on, and must not be missed.
	const FTroupeInstanceHandle Handle = Create();
	// Only extraction is on at first, so the animation pass meets no instance that applies root
	// motion.
	Troupe->SOA.Slots[Slot(Handle)].Flags |= ETroupeInstanceFlags::ExtractRootMotion;
	PlayWalk(Handle);
	// The 0.05 second delay runs out within the single 0.1 second frame below, so the callback
	// fires during that frame.
	FTroupeInstanceGeneralDelegate* Timer = Troupe->SetTimer(Handle, 0.05f, false, true);
	ASSERT_NE(Timer, nullptr);
	FTroupeGeneralNativeDelegate Switch;
	Switch.BindLambda([this](FTroupeInstanceHandle Fired, const std::string&, UObject*) {
		UTroupeWorldSubsystem::SetRootMotionParams(Test.World, Fired, true, true);
	});
	Timer->SetNative(Switch);
	Frame(0.1f);
	// The motion of the whole 0.1 seconds is expected, not just the part after the timer fired,
	// since the delta was extracted for the full step before Apply was switched on.
	const FTransform Expected = Assets.Walk->ExtractRootMotion(0.0f, 0.1f, true);
	ExpectNear(Troupe->GetInstanceTransform(Handle.InstanceIndex), Expected);
}
