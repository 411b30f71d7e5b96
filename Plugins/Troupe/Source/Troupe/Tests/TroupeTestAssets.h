// Small assets built in code for the Troupe tests: a skeleton of eight bones (a rotated parent, a mirrored bone and a
// bone no mesh needs), a body mesh with two LODs of two sections and physics bodies, a hat, sequences of different
// lengths with notifies, curves and root motion, a zero-length pose, two composites and a collection using them.
#pragma once

#include "AnimComposite.h"
#include "AnimNotify.h"
#include "AnimSequence.h"
#include "CoreMinimal.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeAnimPlayParams.h"
#include "TroupeNotifyInterface.h"
#include "TroupeRenderParams.h"

#include <string>
#include <vector>

// A notify object that implements the Troupe notify interface and counts its calls.
class UTestTroupeNotify : public UAnimNotify, public ITroupeNotifyInterface
{
	GENERATED_CLASS(UTestTroupeNotify, UAnimNotify)

public:
	void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) override;
	std::vector<FTroupeInstanceHandle> Calls;
};

// Subclass of the above (a forbidden class's subclass is judged by the other rules).
class UTestTroupeNotifyChild : public UTestTroupeNotify
{
	GENERATED_CLASS(UTestTroupeNotifyChild, UTestTroupeNotify)
};

// A notify object Troupe does not know.
class UTestPlainNotify : public UAnimNotify
{
	GENERATED_CLASS(UTestPlainNotify, UAnimNotify)
};

struct FTestSection
{
	std::vector<std::string> BoneMap;
	int32 NumVertices = 4;
	int32 MaxInfluences = 2;
};

struct FTestLOD
{
	std::vector<FTestSection> Sections;
	int32 MaxInfluences = 4;
	bool b16BitIndices = false;
	bool bVariableInfluences = false;
	// Empty: every mesh bone.
	std::vector<std::string> RequiredBones;
};

namespace TroupeTestAssets
{
// Skeleton bones in order.
inline const std::vector<std::string> BoneNames = {"root", "pelvis", "spine", "head", "arm_l", "arm_r", "hand_r", "ik_foot"};

USkeleton* MakeSkeleton(UObject* Outer);
// Mesh bones in the given order (parents follow the skeleton); LODs as given.
USkeletalMesh* MakeMesh(UObject* Outer, USkeleton* Skeleton, const std::vector<std::string>& MeshBones, const std::vector<FTestLOD>& LODs);
// A sequence of Length seconds with Keys keys whose tracks move and turn each given bone a little per key.
UAnimSequence* MakeSequence(UObject* Outer, USkeleton* Skeleton, const std::string& Name, float Length, int32 Keys,
	const std::vector<std::string>& AnimatedBones);
// A skeleton of NumBones bones in a chain and a one-LOD mesh needing all of them.
USkeletalMesh* MakeLargeMesh(UObject* Outer, int32 NumBones);
} // namespace TroupeTestAssets

struct FTroupeTestAssets
{
	USkeleton* Skeleton = nullptr;
	// LOD 0: sections {pelvis, spine, head} and {arm_l, arm_r, hand_r}, 4 influences; LOD 1: two smaller sections,
	// 2 influences. Physics: sphere on head, capsule on spine, rotated box on pelvis.
	USkeletalMesh* Body = nullptr;
	// root and head; a socket "HatSocket" on head.
	USkeletalMesh* Hat = nullptr;
	// 1.0 s, 31 keys.
	UAnimSequence* Idle = nullptr;
	// 0.5 s, 16 keys; notifies "FootL" at 0.1, "FootR" at 0.35, "Never" (chance 0) at 0.2; root motion forward.
	UAnimSequence* Walk = nullptr;
	// 2.0 s, 61 keys; curves "Blink" and "Smile".
	UAnimSequence* Wave = nullptr;
	// Zero length.
	UAnimSequence* Pose = nullptr;
	// Not in the collection.
	UAnimSequence* Foreign = nullptr;
	// Idle (0..1 s) then Walk (0..0.5 s).
	UAnimComposite* Combo = nullptr;
	// Walk then Foreign.
	UAnimComposite* ForeignCombo = nullptr;
	// Sequences Idle, Walk, Wave, Pose at 60 Hz; meshes Body and Hat; BonesToCache {"head", "hand_r"}.
	UTroupeAnimCollection* Collection = nullptr;
	// Body (attached by default) and Hat.
	UTroupeRenderParams* RenderParams = nullptr;

	// Everything is made with Outer (the transient package when null). bBake runs PostLoad's validation and bake.
	static FTroupeTestAssets Build(UObject* Outer = nullptr, bool bBake = true);
};

// Play parameters with no transition, as the playback tests start their instances.
inline FTroupeAnimPlayParams MakeDirectPlayParams(UAnimSequenceBase* Animation, float StartAt = 0.0f, bool bLoop = true,
	float PlayScale = 1.0f)
{
	FTroupeAnimPlayParams Result;
	Result.Animation = Animation;
	Result.StartAt = StartAt;
	Result.bLoop = bLoop;
	Result.PlayScale = PlayScale;
	Result.TransitionDuration = 0.0f;
	return Result;
}
