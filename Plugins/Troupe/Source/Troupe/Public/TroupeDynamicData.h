// One frame of a cluster's instances as its component hands it to the scene proxy: the instances' transforms
// (current and previous), their data words (frame indices and custom floats), optional per-instance bounds and
// the per-mesh runs over the sorted order. Built on the game side by UTroupeClusterComponent, owned by FTroupeProxy
// on the rendering side once the "SendInstances" command ran.
#pragma once

#include "CoreMinimal.h"
#include "InstanceSceneData.h"
#include "Math/BoxSphereBounds.h"
#include "TroupeCluster.h"

#include <vector>

class FTroupeProxy;

struct FTroupeDynamicData
{
	FTroupeProxy* Proxy = nullptr;
	FBoxSphereBounds Bounds;
	FBoxSphereBounds LocalBounds;
	FVector Origin;
	FVector PrevOrigin;
	std::vector<FRenderTransform> InstanceTransforms;
	std::vector<FRenderTransform> PrevInstanceTransforms;
	// GetDataStride words per instance: current frame, previous frame, the custom floats (bits), zeros.
	std::vector<uint32> InstanceData;
	// Empty unless per-instance bounds are wanted.
	std::vector<FRenderBounds> InstanceLocalBounds;
	std::vector<std::vector<FTroupeInstanceRun>> MeshRuns;

	int32 GetNumInstances() const { return static_cast<int32>(InstanceTransforms.size()); }

	// 2 + NumCustomDataFloat rounded up to a multiple of 4; a negative count is taken as 0 so the two frame
	// words always have room.
	static int32 GetDataStride(int32 NumCustomDataFloat)
	{
		const int32 Floats = NumCustomDataFloat > 0 ? NumCustomDataFloat : 0;
		return (Floats + 5) / 4 * 4;
	}
};
