// The content-delivery chunk file: its address and a total parser of its bytes (4096 voxel types, a uint16 record
// area length, then voxel-state records). Called by the content-delivery service on the game thread, by tests and
// fuzz targets; pure, any thread. Nothing outside the body is ever read.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"

#include <string>

enum class EChunkFileParse : uint8
{
	// Shorter than the voxel types: not a chunk file.
	TooShort,
	// Types delivered; the record area was missing or did not fit in the body.
	TypesOnly,
	// Types and the record area read.
	WithRecords,
};

struct FChunkFileParser
{
	static constexpr int32 VoxelBytes = 4096;
	static constexpr int32 RecordHeaderBytes = 6;

	// "%s/m/0/%lld/0/%lld/0/%lld/0/%lld/0/d2.bin" of the endpoint, map id and chunk coordinates.
	static std::string BuildChunkFileUrl(const std::string& Endpoint, int64 MapID, int64 X, int64 Y, int64 Z);

	// Fills Out's VoxelData and VoxelStatesMap (Out's version and coordinate are left alone). Records naming a
	// voxel outside 0-15 are skipped; a state shorter than 24 bytes is taken from its own record and zero-filled.
	static EChunkFileParse Parse(const uint8* Body, std::size_t Size, FChunkDataContainer& Out);
};
