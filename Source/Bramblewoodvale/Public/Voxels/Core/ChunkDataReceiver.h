// What the chunk, content-delivery and voxel services hand chunk data to. The chunk data manager implements it and
// sets itself on each service when it is wired (its PostSubsystemInit), so the services never include the manager.
// Called on the services' threads; an implementation guards its own state.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"

#include <vector>

class IChunkDataReceiver
{
public:
	virtual ~IChunkDataReceiver() = default;

	// One chunk file of the content delivery; bSuccess false when it brought no chunk.
	virtual void OnCDNDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& CDNData) = 0;
	// The chunks of one by-distance answer of the chunk service.
	virtual void OnGetChunkDataReceived(bool bSuccess, std::vector<FChunkDataContainer>& AllChunkData) = 0;
	// One voxel list of the voxel service.
	virtual void OnVoxelListDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& VoxelListData) = 0;
};
