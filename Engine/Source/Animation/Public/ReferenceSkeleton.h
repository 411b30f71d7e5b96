// The bone hierarchy of a skeleton or a skeletal mesh: bone names, parent indices (every parent comes before its
// children, bone 0 is the only root) and the local reference pose. Built once by the asset that owns it, then read
// from any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/Transform.h"

#include <string>
#include <unordered_map>
#include <vector>

struct FMeshBoneInfo
{
	std::string Name;
	int32 ParentIndex = INDEX_NONE;
};

class FReferenceSkeleton
{
public:
	// Appends a bone. Refused (false, nothing added) for an empty or taken name (names compare ignoring case),
	// for a second root, and for a parent that is not an earlier bone.
	bool AddBone(const std::string& Name, int32 ParentIndex, const FTransform& LocalRefPose);
	// Replaces the reference pose of an existing bone.
	void SetRefBonePose(int32 BoneIndex, const FTransform& LocalRefPose);
	void Empty();

	int32 GetNum() const { return static_cast<int32>(BoneInfo.size()); }
	bool IsValidIndex(int32 BoneIndex) const { return BoneIndex >= 0 && BoneIndex < GetNum(); }
	const std::string& GetBoneName(int32 BoneIndex) const { return BoneInfo[static_cast<size_t>(BoneIndex)].Name; }
	int32 GetParentIndex(int32 BoneIndex) const { return BoneInfo[static_cast<size_t>(BoneIndex)].ParentIndex; }
	const std::vector<FMeshBoneInfo>& GetRefBoneInfo() const { return BoneInfo; }
	const std::vector<FTransform>& GetRefBonePose() const { return RefBonePose; }
	// INDEX_NONE when no bone has the name (ignoring case).
	int32 FindBoneIndex(const std::string& Name) const;

private:
	std::vector<FMeshBoneInfo> BoneInfo;
	std::vector<FTransform> RefBonePose;
	std::unordered_map<std::string, int32> NameToIndex; // keys lower-cased
};
