// A 2-D texture whose pixels live on the CPU (mip 0 and any further mips): transient textures made at run time
// and texture assets loaded from content images. The renderer uploads them when their revision moves. Game thread.
#pragma once

#include "Engine/Texture.h"

#include <string>
#include <vector>

// Pixel layouts a 2-D texture stores.
enum class ETextureSourceFormat : uint8
{
	TSF_Invalid,
	// Four bytes per pixel: blue, green, red, alpha.
	TSF_BGRA8,
	// One byte per pixel.
	TSF_G8,
};

int32 GetTextureSourceFormatBytes(ETextureSourceFormat Format);

struct FTexture2DMipMap
{
	int32 SizeX = 0;
	int32 SizeY = 0;
	std::vector<uint8> Data;
};

class UTexture2D : public UTexture
{
	GENERATED_CLASS(UTexture2D, UTexture)

public:
	UTexture2D();

	// A texture of that size with one zero-filled mip, or null for a size that is not positive or too large
	// (16384 per side).
	static UTexture2D* CreateTransient(int32 InSizeX, int32 InSizeY, ETextureSourceFormat InFormat = ETextureSourceFormat::TSF_BGRA8,
		const std::string& InName = std::string());

	// Replaces the pixels with one mip of that size; false (nothing changed) when Data does not hold exactly
	// SizeX x SizeY pixels of the format.
	bool SetSourceData(int32 InSizeX, int32 InSizeY, ETextureSourceFormat InFormat, std::vector<uint8> Data);

	int32 GetSizeX() const { return Mips.empty() ? 0 : Mips[0].SizeX; }
	int32 GetSizeY() const { return Mips.empty() ? 0 : Mips[0].SizeY; }
	ETextureSourceFormat GetPixelFormat() const { return Format; }
	int32 GetNumMips() const { return static_cast<int32>(Mips.size()); }
	// Null for a mip that does not exist.
	FTexture2DMipMap* GetMip(int32 MipIndex);
	const FTexture2DMipMap* GetMip(int32 MipIndex) const;

	virtual float GetSurfaceWidth() const override { return static_cast<float>(GetSizeX()); }
	virtual float GetSurfaceHeight() const override { return static_cast<float>(GetSizeY()); }

	static constexpr int32 MaxSize = 16384;

private:
	ETextureSourceFormat Format = ETextureSourceFormat::TSF_Invalid;
	std::vector<FTexture2DMipMap> Mips;
};
