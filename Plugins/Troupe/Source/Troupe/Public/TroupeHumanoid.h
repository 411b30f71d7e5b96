// The client's crowd character, generated in code instead of loaded from content files: an 18-bone humanoid
// skeleton, a blocky body mesh (one box per bone, rigidly skinned), idle, walk, run and crouch sequences, the baked
// animation collection and the render params that draw it. Built once by whoever populates a world (the client's
// content logic); game thread.
#pragma once

#include "CoreMinimal.h"

class UAnimSequence;
class UObject;
class USkeletalMesh;
class USkeleton;
class UTroupeAnimCollection;
class UTroupeRenderParams;

struct FTroupeHumanoidAssets
{
	USkeleton* Skeleton = nullptr;
	USkeletalMesh* Body = nullptr;
	// 2 s breathing in place.
	UAnimSequence* Idle = nullptr;
	// 1 s walk cycle.
	UAnimSequence* Walk = nullptr;
	// 0.6 s run cycle.
	UAnimSequence* Run = nullptr;
	// 2 s crouched, swaying.
	UAnimSequence* Crouch = nullptr;
	UTroupeAnimCollection* Collection = nullptr;
	UTroupeRenderParams* RenderParams = nullptr;
};

struct FTroupeHumanoid
{
	// Everything is made with Outer (the transient package when null) and the collection is baked.
	static FTroupeHumanoidAssets Build(UObject* Outer = nullptr);

	// Mesh-space height of the standing reference pose's top, in units.
	static constexpr double Height = 175.0;
};
