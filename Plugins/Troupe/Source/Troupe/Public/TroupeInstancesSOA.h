// The instance store's structure of arrays: one element per slot in every array (capacity elements), so each
// per-frame pass streams one attribute. Owned by ATroupeWorld; game thread, except that game code may write the
// Locations and Rotations of distinct live instances from a parallel loop the game thread waits for.
#pragma once

#include "CoreMinimal.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Transform3f.h"
#include "Math/Vector.h"
#include "TroupeInstanceAnimState.h"
#include "TroupeInstanceSlot.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class UAnimSequenceBase;
class UObject;

struct FTroupeRenderDescLink
{
	int32 RenderDescIndex = INDEX_NONE;
	int32 ClusterIndex = INDEX_NONE;
	int32 IndexInCluster = INDEX_NONE;
};

struct FTroupeInstancesSOA
{
	std::vector<FTroupeInstanceSlot> Slots;
	std::vector<FVector> Locations;
	std::vector<FQuat4f> Rotations;
	std::vector<FVector3f> Scales;
	std::vector<FVector> PrevLocations;
	std::vector<FQuat4f> PrevRotations;
	std::vector<FVector3f> PrevScales;
	std::vector<int32> AnimationFrameIndices;
	std::vector<int32> PrevAnimationFrameIndices;
	std::vector<FTroupeInstanceAnimState> AnimStates;
	// The animation each instance was started with, null when nothing plays. Held weakly: content may destroy an
	// animation asset while instances still play it, and playback then stops instead of reading freed memory.
	std::vector<TWeakObjectPtr<UAnimSequenceBase>> Animations;
	std::vector<FTroupeRenderDescLink> RenderDescLinks;
	// MaxSubmeshPerInstance + 1 bytes per slot: mesh indices ended by 255.
	std::vector<uint8> AttachedSubmeshes;
	// NumCustomDataFloats per slot; empty while that is 0.
	std::vector<float> CustomData;
	int32 NumCustomDataFloats = 0;
	// Empty until the first SetUserObject, then one per slot. Weak: an object destroyed by its owner reads back
	// as null instead of a freed pointer.
	std::vector<TWeakObjectPtr<UObject>> UserObjects;
	std::vector<int32> HierarchyIndex;
	std::vector<FTransform3f> RootMotionDelta;
};
