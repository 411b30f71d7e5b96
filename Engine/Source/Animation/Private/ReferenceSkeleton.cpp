/*
 * Holds a bone hierarchy with a name lookup that ignores case. AddBone accepts one root, as the
 * first bone, and otherwise needs a parent that was already added, so parents have lower indices
 * than their children.
 */
#include "ReferenceSkeleton.h"

#include "AnimationNames.h"

bool FReferenceSkeleton::AddBone(const std::string& Name, int32 ParentIndex, const FTransform& LocalRefPose)
{
	if (Name.empty() || FindBoneIndex(Name) != INDEX_NONE)
	{
		return false;
	}
	const bool bRoot = ParentIndex == INDEX_NONE;
	if (bRoot ? !BoneInfo.empty() : !IsValidIndex(ParentIndex))
	{
		return false;
	}
	// GetNum is read before the bone is pushed, so it is the new bone's index.
	NameToIndex.emplace(AnimationNames::ToKey(Name), GetNum());
	BoneInfo.push_back({Name, ParentIndex});
	RefBonePose.push_back(LocalRefPose);
	return true;
}

void FReferenceSkeleton::SetRefBonePose(int32 BoneIndex, const FTransform& LocalRefPose)
{
	if (IsValidIndex(BoneIndex))
	{
		RefBonePose[static_cast<size_t>(BoneIndex)] = LocalRefPose;
	}
}

void FReferenceSkeleton::Empty()
{
	BoneInfo.clear();
	RefBonePose.clear();
	NameToIndex.clear();
}

int32 FReferenceSkeleton::FindBoneIndex(const std::string& Name) const
{
	const auto Found = NameToIndex.find(AnimationNames::ToKey(Name));
	return Found != NameToIndex.end() ? Found->second : INDEX_NONE;
}
