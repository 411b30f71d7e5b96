// The voxel-type byte: what every voxel of a chunk, every chunk file, voxel message and voxel-list entry holds.
// 0 is empty space; every other value is a solid colour or material. Plain data, any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/Color.h"

#include <string>

enum class EVoxelType : uint8
{
#define BW_VOXEL_TYPE(Value, Name, R, G, B) Name = Value,
#include "Voxels/Core/VoxelTypes.inl"
#undef BW_VOXEL_TYPE
};

// The largest value the reflected enumeration reports, its automatic end entry included. The palette coordinate
// of a voxel type is scaled by it, so the material's colour lookup depends on this staying 256.
inline constexpr int32 VoxelTypeReflectedMax = 256;

// "AIR", "RED", ... for the 256 values.
const char* GetVoxelTypeName(uint8 VoxelType);
// The colour chunks and thumbnails show for the type (sRGB, opaque); what the voxel material's palette holds.
FColor GetVoxelTypeColor(uint8 VoxelType);
