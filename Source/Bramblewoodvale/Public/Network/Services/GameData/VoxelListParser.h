// Reader of the voxel service's voxel-list answer: a chunk's coordinates and its individually changed voxels with
// their states. A total function over parsed JSON; called on the GraphQL client's answer tasks, by tests and fuzz
// targets; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"

#include <memory>

class FJsonObject;

struct FVoxelListParser
{
	// False when "data", "getVoxelList", its coordinates or its "voxels" array is missing. Elements without a
	// "location" holding "x", "y" and "z", or naming a voxel outside 0-15, are skipped (they would turn into AIR
	// at a wrong place); a missing "voxelType" reads as 0; a state of fewer than 24 bytes is the default state.
	static bool ParseVoxelList(const std::shared_ptr<FJsonObject>& Answer, FChunkDataContainer& OutContainer);
};
