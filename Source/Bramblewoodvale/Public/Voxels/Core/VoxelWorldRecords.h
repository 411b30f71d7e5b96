// Small value records of the voxel world: the key of the world's chunk-actor map, chunk records of the noise
// terrain, voxel-list items, and the results of the origin and location queries. Plain data, any thread.
#pragma once

#include "CoreMinimal.h"

#include <functional>
#include <vector>

// Key of the world's map of chunk actors; every key the system builds has M = 0.
struct FChunkCoordinate
{
	int64 M = 0;
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;

	FChunkCoordinate() = default;
	FChunkCoordinate(int64 InM, int64 InX, int64 InY, int64 InZ) : M(InM), X(InX), Y(InY), Z(InZ) {}

	bool operator==(const FChunkCoordinate& Other) const = default;
};

// Each 64-bit field hashed to 32 bits (low word + 23 * high word), folded left to right with a 96-bit mix.
uint32 GetTypeHash(const FChunkCoordinate& Coordinate);

template <>
struct std::hash<FChunkCoordinate>
{
	std::size_t operator()(const FChunkCoordinate& Coordinate) const noexcept { return GetTypeHash(Coordinate); }
};

// A chunk's voxel types without states.
struct FChunkData
{
	uint8 Version = 1;
	int64 ChunkX = 0;
	int64 ChunkY = 0;
	int64 ChunkZ = 0;
	std::vector<uint8> VoxelData;
};

// One changed voxel.
struct FVoxelListItem
{
	uint8 Version = 1;
	uint8 x = 0;
	uint8 y = 0;
	uint8 z = 0;
	uint8 type = 0;
};

// The origin offset in world units (chunks x 1600).
struct FOriginOffset
{
	int64 OffsetX = 0;
	int64 OffsetY = 0;
	int64 OffsetZ = 0;
};

struct FCurrentLocation
{
	int64 ChunkX = 0;
	int64 ChunkY = 0;
	int64 ChunkZ = 0;
	int32 VoxelX = 0;
	int32 VoxelY = 0;
	int32 VoxelZ = 0;
};
