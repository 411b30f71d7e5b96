// The voxel types' colours (GetVoxelTypeColor) as the texture the voxel material reads: "Palette", 256 x 1, one
// sRGB texel per type. Chunks and thumbnails hand it to each voxel material instance they make. Game thread only.
#pragma once

#include "CoreMinimal.h"

class UMaterialInstanceDynamic;
class UTexture2D;

class FVoxelPalette
{
public:
	static constexpr const char* ParameterName = "Palette";

	// Made on first use, and again if it was destroyed since.
	static UTexture2D* GetTexture();
	// Sets the palette on Material, unless something along its parent chain already names one (a palette the
	// content gives its material wins). Nothing for a null material.
	static void ApplyTo(UMaterialInstanceDynamic* Material);
};
