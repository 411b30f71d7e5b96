// A texture that scene captures render into: its size, format and clear colour on the game thread, and the
// rendering side's colour and depth textures (GameThread_GetRenderTargetResource), made when it is initialised and
// made again when its size or format changes. Game thread; the resource is used on the rendering side.
#pragma once

#include "Engine/Texture.h"
#include "GpuBufferView.h"

#include <memory>

class FTextureRenderTargetResource;

// Formats; the values are the ones the game code sets.
enum ETextureRenderTargetFormat : uint8
{
	RTF_R8 = 0,
	RTF_RG8,
	RTF_RGBA8,
	RTF_RGBA8_SRGB,
	RTF_R16f,
	RTF_RG16f,
	RTF_RGBA16f,
	RTF_R32f,
	RTF_RG32f,
	RTF_RGBA32f,
	RTF_RGB10A2,
};

class UTextureRenderTarget2D : public UTexture
{
	GENERATED_CLASS(UTextureRenderTarget2D, UTexture)

public:
	UTextureRenderTarget2D();

	int32 SizeX = 0;
	int32 SizeY = 0;
	FLinearColor ClearColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
	ETextureRenderTargetFormat RenderTargetFormat = RTF_RGBA16f;
	bool bAutoGenerateMips = false;

	// Sizes are clamped to 0..16384; a zero size leaves the target without a resource.
	void InitAutoFormat(uint32 InSizeX, uint32 InSizeY);
	void InitCustomFormat(uint32 InSizeX, uint32 InSizeY, EPixelFormat InFormat, bool bInForceLinearGamma);
	void ResizeTarget(uint32 InSizeX, uint32 InSizeY);
	// Makes the resource again (cleared to ClearColor).
	void UpdateResourceImmediate(bool bClearRenderTarget = true);
	virtual void UpdateResource() override;

	// Null until the target has a size (made on first use).
	FTextureRenderTargetResource* GameThread_GetRenderTargetResource();
	std::shared_ptr<FTextureRenderTargetResource> GetRenderTargetResourceRef();
	EPixelFormat GetFormat() const;
	bool IsSRGBTarget() const;

	virtual float GetSurfaceWidth() const override { return static_cast<float>(SizeX); }
	virtual float GetSurfaceHeight() const override { return static_cast<float>(SizeY); }
	virtual void BeginDestroy() override;

private:
	void ReleaseRenderResource();

	EPixelFormat OverrideFormat = EPixelFormat::PF_Unknown;
	bool bForceLinearGamma = true;
	std::shared_ptr<FTextureRenderTargetResource> Resource;
};
