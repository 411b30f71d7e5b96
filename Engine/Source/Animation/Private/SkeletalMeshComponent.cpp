/*
 * Plays one animation on a skeletal mesh and keeps its bones in component space. TickComponent
 * advances the time through TickAnimation, SetPosition wraps or clamps it, and
 * RefreshBoneTransforms rebuilds the pose. The pose is evaluated on skeleton bones, copied to mesh
 * bones and then chained from parent to child. Starting an animation or seeking goes through the
 * same rebuild.
 */
#include "SkeletalMeshComponent.h"

#include "AnimComposite.h"
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "BoneContainer.h"
#include "CompactPose.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(USkeletalMeshComponent);

USkeletalMeshComponent::USkeletalMeshComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
}

void USkeletalMeshComponent::SetSkeletalMesh(USkeletalMesh* NewMesh, bool bReinitPose)
{
	SkeletalMesh = NewMesh;
	RequiredBones.clear();
	if (SkeletalMesh != nullptr)
	{
		const FSkeletalMeshRenderData* RenderData = SkeletalMesh->GetResourceForRendering();
		// The list of LOD 0 is used when it has one; otherwise all bones of the mesh count as
		// required.
		if (RenderData != nullptr && !RenderData->LODRenderData.empty() && !RenderData->LODRenderData[0].RequiredBones.empty())
		{
			RequiredBones = RenderData->LODRenderData[0].RequiredBones;
		}
		else
		{
			for (int32 Bone = 0; Bone < SkeletalMesh->GetRefSkeleton().GetNum(); ++Bone)
			{
				RequiredBones.push_back(static_cast<uint16>(Bone));
			}
		}
	}
	// Without bReinitPose the old transforms stay, unless there are none yet.
	if (bReinitPose || ComponentSpaceTransforms.empty())
	{
		RefreshBoneTransforms();
	}
}

void USkeletalMeshComponent::PlayAnimation(UAnimSequenceBase* Animation, bool bInLooping)
{
	CurrentAnimation = Animation;
	bLooping = bInLooping;
	// A null animation stops playback and brings back the reference pose.
	bPlaying = Animation != nullptr;
	Position = 0.0f;
	RefreshBoneTransforms();
}

void USkeletalMeshComponent::SetPosition(float InPosition, bool bFireNotifies)
{
	const float Length = CurrentAnimation ? CurrentAnimation->GetPlayLength() : 0.0f;
	if (!(Length > 0.0f) || !std::isfinite(InPosition))
	{
		Position = 0.0f;
	}
	else if (bLooping)
	{
		// With length 2, 4.5 becomes 0.5 and -0.5 becomes 1.5.
		Position = std::fmod(InPosition, Length);
		if (Position < 0.0f)
		{
			Position += Length;
		}
	}
	else
	{
		Position = std::clamp(InPosition, 0.0f, Length);
	}
	RefreshBoneTransforms();
}

void USkeletalMeshComponent::TickAnimation(float DeltaTime)
{
	if (bPlaying && CurrentAnimation != nullptr)
	{
		const float Length = CurrentAnimation->GetPlayLength();
		const float Next = Position + DeltaTime * PlayRate;
		// Reaching either end stops playback, which covers a negative PlayRate too. SetPosition
		// below still runs and clamps to that end, so its pose is shown.
		if (!bLooping && (Next >= Length || Next <= 0.0f))
		{
			bPlaying = false;
		}
		SetPosition(Next, true);
	}
}

void USkeletalMeshComponent::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	TickAnimation(DeltaTime);
}

void USkeletalMeshComponent::RefreshBoneTransforms()
{
	// Stays empty without a mesh, which makes the next SetSkeletalMesh rebuild even without
	// bReinitPose.
	ComponentSpaceTransforms.clear();
	if (SkeletalMesh == nullptr)
	{
		return;
	}
	const FReferenceSkeleton& MeshBones = SkeletalMesh->GetRefSkeleton();
	// Bones that the animation does not reach keep this reference pose.
	std::vector<FTransform> Local = MeshBones.GetRefBonePose();
	std::vector<int32> Parents;
	Parents.reserve(Local.size());
	for (int32 Bone = 0; Bone < MeshBones.GetNum(); ++Bone)
	{
		Parents.push_back(MeshBones.GetParentIndex(Bone));
	}

	// Sequences evaluate on the skeleton; a composite plays the sequence of its current segment.
	const UAnimSequence* Sequence = Cast<UAnimSequence>(CurrentAnimation);
	float SequenceTime = Position;
	if (const UAnimComposite* Composite = Cast<UAnimComposite>(CurrentAnimation))
	{
		if (const FAnimSegment* Segment = Composite->AnimationTrack.GetSegmentAtTime(Position))
		{
			Sequence = Cast<UAnimSequence>(Segment->AnimReference);
			// Track time and sequence time differ by the segment's offset, rate and looping.
			SequenceTime = Segment->ConvertTrackPosToAnimPos(Position);
		}
	}
	USkeleton* Skeleton = SkeletalMesh->GetSkeleton();
	if (Sequence != nullptr && Skeleton != nullptr)
	{
		FBoneContainer Container;
		// Passing the mesh puts its proportions into the container's reference pose, which
		// retargeting then takes as the target.
		Container.InitializeTo(Skeleton, false, SkeletalMesh);
		FCompactPose Pose(Container);
		FBlendedCurve Curve;
		FAnimExtractContext Context;
		Context.CurrentTime = SequenceTime;
		Sequence->GetBonePose(Pose, Curve, Context);
		const std::vector<int32> MeshToSkeleton = Skeleton->BuildMeshToSkeletonBoneTable(*SkeletalMesh);
		for (size_t MeshBone = 0; MeshBone < Local.size(); ++MeshBone)
		{
			// Pose is indexed by skeleton bone and Local by mesh bone. INDEX_NONE fails the range
			// test, so such a bone is left alone.
			const int32 SkeletonBone = MeshToSkeleton[MeshBone];
			if (SkeletonBone >= 0 && SkeletonBone < Pose.GetNumBones())
			{
				Local[MeshBone] = Pose[SkeletonBone];
			}
		}
	}
	FAnimationRuntime::FillUpComponentSpaceTransforms(Parents, Local, ComponentSpaceTransforms);
}
