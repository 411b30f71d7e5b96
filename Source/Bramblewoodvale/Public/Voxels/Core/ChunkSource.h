// What the voxel world subsystem asks for chunk data: a cube of chunks around a centre, and forgetting the data of
// chunks it let go. The chunk data manager implements it; the client's content sets it on the world subsystem when
// it wires the voxel world, and a world without one finds it among its game instance's subsystems. Merged chunks
// come back through UVoxelWorldSubsystem::UpdateChunks. Called on the game thread.
#pragma once

#include "CoreMinimal.h"

#include <vector>

class IChunkSource
{
public:
	virtual ~IChunkSource() = default;

	// Asks for the chunks at ChunkCoordinates, nearest to Center first, without blocking the caller.
	virtual void RequestChunksAsync(const FInt64Vector& Center, std::vector<FInt64Vector> ChunkCoordinates) = 0;
	// Drops what is kept of the chunks the world destroyed.
	virtual void UnloadFarOffChunksData(const std::vector<FInt64Vector>& ChunkCoordinates) = 0;
	// Drops what is kept or still awaited of every chunk farther than Distance (Chebyshev, in chunks) from Center:
	// the world keeps none of them, including those asked for that never arrived and have no actor to destroy.
	virtual void ForgetChunksBeyond(const FInt64Vector& Center, int64 Distance) = 0;
	// Drops every chunk's data (a teleport).
	virtual void UnloadAllChunkData() = 0;
};
