/*
 * Prepares the reference pose and parent list that poses are evaluated against, copied from a
 * skeleton and optionally adjusted to a mesh's proportions. Both lists are indexed by skeleton
 * bone.
 */
#include "BoneContainer.h"

#include "SkeletalMesh.h"
#include "Skeleton.h"

void FBoneContainer::InitializeTo(const USkeleton* InSkeleton, bool bInDisableRetargeting, const USkeletalMesh* RefPoseOverrideMesh)
{
	// Without this, a second call would append to the old ParentIndices.
	Reset();
	Skeleton = InSkeleton;
	bDisableRetargeting = bInDisableRetargeting;
	if (Skeleton == nullptr)
	{
		return;
	}
	const FReferenceSkeleton& Bones = Skeleton->GetReferenceSkeleton();
	RefPose = Bones.GetRefBonePose();
	ParentIndices.reserve(static_cast<size_t>(Bones.GetNum()));
	for (int32 Bone = 0; Bone < Bones.GetNum(); ++Bone)
	{
		ParentIndices.push_back(Bones.GetParentIndex(Bone));
	}

	// A mesh of another skeleton is ignored. Bones are matched by name because mesh and skeleton
	// may order them differently; skeleton bones absent from the mesh keep the skeleton's pose.
	if (RefPoseOverrideMesh != nullptr && RefPoseOverrideMesh->GetSkeleton() == Skeleton)
	{
		const FReferenceSkeleton& MeshBones = RefPoseOverrideMesh->GetRefSkeleton();
		for (int32 MeshBone = 0; MeshBone < MeshBones.GetNum(); ++MeshBone)
		{
			const int32 SkeletonBone = Bones.FindBoneIndex(MeshBones.GetBoneName(MeshBone));
			if (SkeletonBone != INDEX_NONE)
			{
				RefPose[static_cast<size_t>(SkeletonBone)] = MeshBones.GetRefBonePose()[static_cast<size_t>(MeshBone)];
			}
		}
		bRefPoseOverridden = true;
	}
}

void FBoneContainer::Reset()
{
	Skeleton = nullptr;
	RefPose.clear();
	ParentIndices.clear();
	bDisableRetargeting = false;
	bRefPoseOverridden = false;
}
