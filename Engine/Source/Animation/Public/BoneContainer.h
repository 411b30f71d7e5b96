// The bones a pose is evaluated for (every bone of one skeleton, in skeleton order), the reference pose poses start
// from (the skeleton's, or one with some bones replaced by a mesh's reference transforms) and whether translations
// are retargeted. Set up once per asset that evaluates poses; read from any thread while evaluating.
#pragma once

#include "CoreMinimal.h"
#include "Math/Transform.h"

#include <vector>

class USkeletalMesh;
class USkeleton;

class FBoneContainer
{
public:
	// RefPoseOverrideMesh, when it uses Skeleton, replaces the reference transform of every bone it has (by name).
	void InitializeTo(const USkeleton* InSkeleton, bool bInDisableRetargeting, const USkeletalMesh* RefPoseOverrideMesh = nullptr);
	void Reset();

	const USkeleton* GetSkeletonAsset() const { return Skeleton; }
	bool IsValid() const { return Skeleton != nullptr; }
	int32 GetNumBones() const { return static_cast<int32>(RefPose.size()); }
	bool GetDisableRetargeting() const { return bDisableRetargeting; }
	bool HasRefPoseOverride() const { return bRefPoseOverridden; }
	// Local reference transforms per skeleton bone, the override applied.
	const std::vector<FTransform>& GetRefPoseArray() const { return RefPose; }
	const FTransform& GetRefPoseTransform(int32 BoneIndex) const { return RefPose[static_cast<size_t>(BoneIndex)]; }
	// Parent of each skeleton bone (INDEX_NONE for the root).
	const std::vector<int32>& GetParentIndices() const { return ParentIndices; }

private:
	const USkeleton* Skeleton = nullptr;
	std::vector<FTransform> RefPose;
	std::vector<int32> ParentIndices;
	bool bDisableRetargeting = false;
	bool bRefPoseOverridden = false;
};
