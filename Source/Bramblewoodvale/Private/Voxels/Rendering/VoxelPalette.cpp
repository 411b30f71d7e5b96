/*
 * Builds one 256x1 texture with a texel per voxel type and gives it to materials that report no
 * palette texture yet.
 */
#include "Voxels/Rendering/VoxelPalette.h"

#include "Engine/Texture2D.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "UObject/WeakObjectPtr.h"
#include "Voxels/Core/VoxelType.h"

#include <cstring>
#include <vector>

UTexture2D* FVoxelPalette::GetTexture()
{
	// Weak, so this cache does not keep the texture alive; once it is destroyed, the next call
	// builds a new one.
	static TWeakObjectPtr<UTexture2D> Palette;
	if (UTexture2D* Existing = Palette.Get())
	{
		return Existing;
	}
	UTexture2D* Texture = UTexture2D::CreateTransient(256, 1, ETextureSourceFormat::TSF_BGRA8, "VoxelPalette");
	if (Texture == nullptr)
	{
		return nullptr;
	}
	std::vector<uint8> Pixels(256 * 4);
	// The counter is wider than uint8, which would wrap from 255 to 0 and never end the loop. Type
	// 3 fills bytes 12 to 15.
	for (int32 Type = 0; Type < 256; ++Type)
	{
		const FColor Color = GetVoxelTypeColor(static_cast<uint8>(Type));
		// FColor's memory order is the texture's: B, G, R, A.
		std::memcpy(Pixels.data() + Type * 4, &Color, 4);
	}
	Texture->SetSourceData(256, 1, ETextureSourceFormat::TSF_BGRA8, std::move(Pixels));
	Texture->SRGB = true;
	// One texel per type: never blend a type with its neighbours.
	Texture->Filter = TF_Nearest;
	Texture->NeverStream = true;
	Texture->UpdateResource();
	Palette = Texture;
	return Texture;
}

void FVoxelPalette::ApplyTo(UMaterialInstanceDynamic* Material)
{
	if (Material == nullptr)
	{
		return;
	}
	UTexture* Existing = nullptr;
	// A texture already set is kept, so repeated calls change nothing.
	if (Material->GetTextureParameterValue(ParameterName, Existing) && Existing != nullptr)
	{
		return;
	}
	Material->SetTextureParameterValue(ParameterName, GetTexture());
}
