/*
 * Looks up the name and colour of a voxel type byte in a constant table, which a macro builds from
 * an included list. Compile-time checks require 256 entries in byte order, which is why the
 * getters can index directly without a bounds check.
 */
#include "Voxels/Core/VoxelType.h"

#include <iterator>

namespace
{
struct FVoxelTypeEntry
{
	uint8 Value;
	const char* Name;
	FColor Color;
};

constexpr FVoxelTypeEntry VoxelTypes[] = {
#define BW_VOXEL_TYPE(Value, Name, R, G, B) {Value, #Name, FColor(R, G, B, 255)},
#include "Voxels/Core/VoxelTypes.inl"
#undef BW_VOXEL_TYPE
};

// Catches a misplaced entry at build time.
constexpr bool IsIndexedByValue()
{
	for (size_t Index = 0; Index < std::size(VoxelTypes); ++Index)
	{
		if (VoxelTypes[Index].Value != Index)
		{
			return false;
		}
	}
	return true;
}

// Lookups index the table by the byte itself.
static_assert(std::size(VoxelTypes) == 256, "one voxel type for every byte value");
static_assert(IsIndexedByValue(), "voxel types listed in byte order without gaps");
} // namespace

const char* GetVoxelTypeName(uint8 VoxelType)
{
	return VoxelTypes[VoxelType].Name;
}

FColor GetVoxelTypeColor(uint8 VoxelType)
{
	return VoxelTypes[VoxelType].Color;
}
