/*
 * Hashes voxel coordinates, and moves and compares the contents of a chunk. A move hands over both
 * voxel collections and leaves the source's collections empty, while comparison looks at the
 * contents alone.
 */
#include "Voxels/Core/ChunkDataContainer.h"

#include "Misc/Crc.h"

#include <utility>

uint32 GetTypeHash(const FVoxelCoordinate& Coordinate)
{
	const uint8 Bytes[4] = {Coordinate.Version, Coordinate.X, Coordinate.Y, Coordinate.Z};
	return FCrc::MemCrc32(Bytes, sizeof(Bytes), 0);
}

FChunkDataContainer::FChunkDataContainer(FChunkDataContainer&& Other) noexcept
	: Version(Other.Version), ChunkCoordinate(Other.ChunkCoordinate), VoxelData(std::move(Other.VoxelData)),
	  VoxelStatesMap(std::move(Other.VoxelStatesMap))
{
	// The standard leaves a moved-from container in an unspecified state, so it is emptied
	// explicitly.
	Other.VoxelData.clear();
	Other.VoxelStatesMap.clear();
}

FChunkDataContainer& FChunkDataContainer::operator=(FChunkDataContainer&& Other) noexcept
{
	// Without this test a self-move would reach the clears below and lose the data.
	if (this != &Other)
	{
		Version = Other.Version;
		ChunkCoordinate = Other.ChunkCoordinate;
		VoxelData = std::move(Other.VoxelData);
		VoxelStatesMap = std::move(Other.VoxelStatesMap);
		Other.VoxelData.clear();
		Other.VoxelStatesMap.clear();
	}
	return *this;
}

// Version and ChunkCoordinate are not compared, so containers for two different chunks with equal
// contents do not differ.
bool FChunkDataContainer::DiffersFrom(const FChunkDataContainer& Other) const
{
	// Equal maps hold the same keys with equal definitions, which is exactly the per-field comparison wanted.
	return VoxelData != Other.VoxelData || VoxelStatesMap != Other.VoxelStatesMap;
}
