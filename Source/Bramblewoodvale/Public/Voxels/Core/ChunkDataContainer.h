// The contents of one chunk as one source delivers it (types in voxel-index order, plus the voxels that carry a
// state), with the key and value records of its state map. Built by the chunk, content-delivery and voxel services
// on their threads, merged by the chunk data manager, applied by the world on the game thread. Plain data.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/VoxelState.h"

#include <functional>
#include <unordered_map>
#include <vector>

// Voxel coordinates inside a chunk (0-15 each); key of voxel-state maps. The version byte takes part in equality.
struct FVoxelCoordinate
{
	uint8 Version = 1;
	uint8 X = 0;
	uint8 Y = 0;
	uint8 Z = 0;

	bool operator==(const FVoxelCoordinate& Other) const = default;
};

uint32 GetTypeHash(const FVoxelCoordinate& Coordinate);

template <>
struct std::hash<FVoxelCoordinate>
{
	std::size_t operator()(const FVoxelCoordinate& Coordinate) const noexcept { return GetTypeHash(Coordinate); }
};

struct FVoxelDefinition
{
	uint8 Version = 1;
	uint8 VoxelType = 0;
	FVoxelState VoxelState;

	bool operator==(const FVoxelDefinition& Other) const = default;
};

using FVoxelStatesMap = std::unordered_map<FVoxelCoordinate, FVoxelDefinition>;

// One voxel with its state, as the content hands state lists to chunks.
struct FChunkVoxelState
{
	uint8 Version = 1;
	uint8 Vx = 0;
	uint8 Vy = 0;
	uint8 Vz = 0;
	uint8 VoxelType = 0;
	// Carried for the content; nothing reads it.
	uint16 StateLength = 0;
	FVoxelState VoxelState;
};

struct FChunkDataContainer
{
	uint8 Version = 1;
	FInt64Vector ChunkCoordinate = FInt64Vector(0, 0, 0);
	std::vector<uint8> VoxelData;
	FVoxelStatesMap VoxelStatesMap;

	FChunkDataContainer() = default;
	FChunkDataContainer(const FChunkDataContainer&) = default;
	FChunkDataContainer& operator=(const FChunkDataContainer&) = default;
	// Moving leaves the source empty (the standard containers only promise "valid but unspecified").
	FChunkDataContainer(FChunkDataContainer&& Other) noexcept;
	FChunkDataContainer& operator=(FChunkDataContainer&& Other) noexcept;

	// True when the types or the state maps differ; version and coordinate are not compared.
	bool DiffersFrom(const FChunkDataContainer& Other) const;
};
