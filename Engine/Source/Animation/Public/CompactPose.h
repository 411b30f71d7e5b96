// One local-space pose: a transform per bone of a bone container. Scratch of one evaluation; one thread.
#pragma once

#include "BoneContainer.h"
#include "CoreMinimal.h"
#include "Math/Transform.h"

#include <vector>

// Starts as a copy of the container's reference transforms, so a bone that is never written keeps
// its reference value.
class FCompactPose
{
public:
	explicit FCompactPose(const FBoneContainer& InBoneContainer) : BoneContainer(&InBoneContainer) { ResetToRefPose(); }

	// Assigns the whole array, which also brings the bone count back in line with the container.
	void ResetToRefPose() { Bones = BoneContainer->GetRefPoseArray(); }
	const FBoneContainer& GetBoneContainer() const { return *BoneContainer; }
	int32 GetNumBones() const { return static_cast<int32>(Bones.size()); }
	// No range check: INDEX_NONE (-1) would turn into a huge size_t.
	FTransform& operator[](int32 BoneIndex) { return Bones[static_cast<size_t>(BoneIndex)]; }
	const FTransform& operator[](int32 BoneIndex) const { return Bones[static_cast<size_t>(BoneIndex)]; }
	const std::vector<FTransform>& GetBones() const { return Bones; }
	std::vector<FTransform>& GetMutableBones() { return Bones; }

private:
	// Not owned; the container must outlive the pose, as each reset reads it again.
	const FBoneContainer* BoneContainer;
	std::vector<FTransform> Bones;
};
