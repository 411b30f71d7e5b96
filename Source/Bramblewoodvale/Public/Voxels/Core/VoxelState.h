// Per-voxel orientation and material state, and its 24-byte little-endian wire image, which travels unchanged in
// chunk files, voxel messages and (Base64) voxel lists. Plain data, any thread.
#pragma once

#include "CoreTypes.h"

#include <cstddef>
#include <vector>

struct FVoxelState
{
	uint8 Version = 1;
	// 0 up (+Z), 1 -X, 2 +Y, 3 +X, 4 -Y, 5 down (-Z).
	uint8 FaceOneDirection = 0;
	// Quarter turns about the facing axis, 0-3.
	uint8 Rotation = 0;
	// Below 1: the chunk's default atlas.
	int64 AtlasOverride = 0;
	bool bIsVLO = false;

	static constexpr int32 WireSize = 24;

	bool IsNonStandard() const { return Rotation != 0 || FaceOneDirection != 0 || AtlasOverride != 0; }

	bool operator==(const FVoxelState& Other) const = default;

	// Padding bytes are written as zero.
	void WriteWireImage(uint8* Out) const;
	std::vector<uint8> ToWireImage() const;

	// Reads exactly WireSize bytes. Field by field, so any non-zero flag byte reads as true and padding is ignored.
	static FVoxelState FromWireImage(const uint8* Bytes);

	// The first min(Size, WireSize) bytes, the rest taken as zero.
	static FVoxelState FromPartialWireImage(const uint8* Bytes, std::size_t Size);
};
