/*
 * Combines the reference bones with per-bone retargeting modes, curve names and sockets, and maps
 * mesh bones onto skeleton bones by name. RetargetModes runs parallel to the bones, so bones must
 * be added through AddBone here.
 */
#include "Skeleton.h"

#include "AnimationNames.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshSocket.h"

IMPLEMENT_CLASS(USkeleton);
IMPLEMENT_CLASS(USkeletalMeshSocket);

bool USkeleton::AddBone(const std::string& Name, int32 ParentIndex, const FTransform& LocalRefPose)
{
	if (!ReferenceSkeleton.AddBone(Name, ParentIndex, LocalRefPose))
	{
		return false;
	}
	// Pushed only once the bone has been accepted, or the two lists would drift apart.
	RetargetModes.push_back(EBoneTranslationRetargetingMode::Animation);
	return true;
}

EBoneTranslationRetargetingMode USkeleton::GetBoneTranslationRetargetingMode(int32 BoneIndex) const
{
	return ReferenceSkeleton.IsValidIndex(BoneIndex) ? RetargetModes[static_cast<size_t>(BoneIndex)]
													 : EBoneTranslationRetargetingMode::Animation;
}

void USkeleton::SetBoneTranslationRetargetingMode(int32 BoneIndex, EBoneTranslationRetargetingMode Mode)
{
	if (ReferenceSkeleton.IsValidIndex(BoneIndex))
	{
		RetargetModes[static_cast<size_t>(BoneIndex)] = Mode;
	}
}

void USkeleton::AddCurveMetaData(const std::string& CurveName)
{
	for (const std::string& Known : CurveNames)
	{
		// Names that differ only in case count as one, and the first spelling is kept.
		if (AnimationNames::Equal(Known, CurveName))
		{
			return;
		}
	}
	CurveNames.push_back(CurveName);
}

USkeletalMeshSocket* USkeleton::AddSocket(const std::string& SocketName, const std::string& BoneName, const FTransform& Relative)
{
	return Sockets.Add(this, SocketName, BoneName, Relative);
}

USkeletalMeshSocket* USkeleton::FindSocket(const std::string& SocketName) const
{
	return Sockets.Find(SocketName);
}

std::vector<int32> USkeleton::BuildMeshToSkeletonBoneTable(const USkeletalMesh& Mesh) const
{
	const FReferenceSkeleton& MeshBones = Mesh.GetRefSkeleton();
	// Mesh bones root, hand and skeleton bones root, arm, hand give the table {0, 2}. INDEX_NONE
	// stays for a mesh bone that the skeleton lacks.
	std::vector<int32> Table(static_cast<size_t>(MeshBones.GetNum()), INDEX_NONE);
	for (int32 MeshBone = 0; MeshBone < MeshBones.GetNum(); ++MeshBone)
	{
		Table[static_cast<size_t>(MeshBone)] = ReferenceSkeleton.FindBoneIndex(MeshBones.GetBoneName(MeshBone));
	}
	return Table;
}
