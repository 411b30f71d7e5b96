// What the voxel and content-delivery services hand voxel lists to. The voxel data manager implements it; the
// services find it among their game instance's subsystems when they are wired (FindIn), so they never include the
// manager. OnVoxelListReceived is called on the services' threads; an implementation guards its own state.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"

#include <vector>

class UGameInstance;
class UObject;

class IVoxelListReceiver
{
public:
	virtual ~IVoxelListReceiver() = default;

	// One chunk's voxel list; bSuccess false when the request brought none.
	virtual void OnVoxelListReceived(bool bSuccess, int64 Cx, int64 Cy, int64 Cz, const std::vector<FChunkVoxelState>& Voxels) = 0;

	// The first subsystem of GameInstance that is a receiver (null when none is, or without a game instance).
	static UObject* FindIn(const UGameInstance* GameInstance);
};
