// The skeleton asset that animations and meshes share: the bone hierarchy with its reference pose, how each bone's
// translation is retargeted, the names of the curves animations may carry, and the skeleton's own sockets. Meshes
// with their own bone order map onto it by bone name. Built on the game thread, read from any thread afterwards.
#pragma once

#include "CoreMinimal.h"
#include "ReferenceSkeleton.h"
#include "SkeletalMeshSocketList.h"
#include "UObject/Object.h"

#include <string>
#include <vector>

class USkeletalMesh;
class USkeletalMeshSocket;

// Where an animated bone's translation comes from when an animation plays on a pose whose reference differs from
// the skeleton's own (an overridden reference pose).
enum class EBoneTranslationRetargetingMode : uint8
{
	// The animation's translation as keyed.
	Animation,
	// The target reference pose's translation; the animation only rotates the bone.
	Skeleton,
	// The animation's translation scaled by target reference length over skeleton reference length.
	AnimationScaled,
	// The animation's translation moved by the difference between target and skeleton reference translations.
	AnimationRelative,
};

class USkeleton : public UObject
{
	GENERATED_CLASS(USkeleton, UObject)

public:
	const FReferenceSkeleton& GetReferenceSkeleton() const { return ReferenceSkeleton; }
	// Appends a bone (see FReferenceSkeleton::AddBone); new bones retarget with Animation.
	bool AddBone(const std::string& Name, int32 ParentIndex, const FTransform& LocalRefPose);

	// Replaces the reference pose of an existing bone.
	void SetBoneRefPose(int32 BoneIndex, const FTransform& LocalRefPose) { ReferenceSkeleton.SetRefBonePose(BoneIndex, LocalRefPose); }

	EBoneTranslationRetargetingMode GetBoneTranslationRetargetingMode(int32 BoneIndex) const;
	void SetBoneTranslationRetargetingMode(int32 BoneIndex, EBoneTranslationRetargetingMode Mode);

	// Curve names in the order they were added; adding a known name (ignoring case) does nothing.
	void AddCurveMetaData(const std::string& CurveName);
	const std::vector<std::string>& GetCurveMetaDataNames() const { return CurveNames; }

	// Sockets are owned by this skeleton (made with it as outer).
	USkeletalMeshSocket* AddSocket(const std::string& SocketName, const std::string& BoneName, const FTransform& Relative);
	const std::vector<USkeletalMeshSocket*>& GetSockets() const { return Sockets.Get(); }
	// Null when no socket has the name (ignoring case).
	USkeletalMeshSocket* FindSocket(const std::string& SocketName) const;

	// For each bone of Mesh's own hierarchy, the skeleton bone of the same name, or INDEX_NONE.
	std::vector<int32> BuildMeshToSkeletonBoneTable(const USkeletalMesh& Mesh) const;

private:
	FReferenceSkeleton ReferenceSkeleton;
	std::vector<EBoneTranslationRetargetingMode> RetargetModes; // one per bone
	std::vector<std::string> CurveNames;
	FSkeletalMeshSocketList Sockets;
};
