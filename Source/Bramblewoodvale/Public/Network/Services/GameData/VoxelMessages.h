// Payloads of the relay's voxel messages: 51 (a change, client to relay), 52 (its confirmation) and 53 (a change
// announced to the map's clients). Total functions over bytes, called by the voxel service on its message tasks,
// by tests and fuzz targets; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/VoxelState.h"

#include <cstddef>
#include <vector>

struct FVoxelUpdateResponseMessage
{
	int64 ChunkX = 0;
	int64 ChunkY = 0;
	int64 ChunkZ = 0;
	int32 Vx = 0;
	int32 Vy = 0;
	int32 Vz = 0;
};

struct FVoxelUpdateNotificationMessage
{
	int64 Cx = 0;
	int64 Cy = 0;
	int64 Cz = 0;
	int32 Vx = 0;
	int32 Vy = 0;
	int32 Vz = 0;
	uint8 VoxelType = 0;
	FVoxelState VoxelState;
	bool bHasState = false;
};

struct FVoxelMessages
{
	static constexpr std::size_t RequestBytes = 28;
	static constexpr std::size_t RequestWithStateBytes = 52;
	// Chunk coordinates and the three voxel bytes.
	static constexpr std::size_t ResponseMinBytes = 27;
	// ... and the voxel type.
	static constexpr std::size_t NotificationMinBytes = 28;
	static constexpr std::size_t NotificationWithStateBytes = 60;

	// Voxel indices are clamped to 0-15; the state image follows only when bSendState is set.
	static std::vector<uint8> EncodeUpdateRequest(int64 Cx, int64 Cy, int64 Cz, int32 Vx, int32 Vy, int32 Vz, uint8 VoxelType,
		const FVoxelState& VoxelState, bool bSendState);

	// False for a payload too short for its fields or naming a voxel outside 0-15.
	static bool DecodeUpdateResponse(const uint8* Payload, std::size_t Size, FVoxelUpdateResponseMessage& Out);
	static bool DecodeUpdateNotification(const uint8* Payload, std::size_t Size, FVoxelUpdateNotificationMessage& Out);
};
