// The rendering side of textures: FTextureResource holds a texture's RHI object (made from the game-side UTexture's
// pixels, uploaded again when the texture's revision moves); FRenderTarget is anything a view family renders into
// (a render target texture, the client's viewport). Made on the game thread, initialised and used on the rendering
// side. UTexture2D resources are shared through FTextureResourceCache.
#pragma once

#include "CoreMinimal.h"
#include "RHIResources.h"
#include "RenderResource.h"
#include "UObject/WeakObjectPtr.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class UTexture;
class UTexture2D;

class FTextureResource : public FRenderResource
{
public:
	FRHITexture* GetTextureRHI() const { return TextureRHI.get(); }
	const FTextureRHIRef& GetTextureRHIRef() const { return TextureRHI; }
	ESamplerFilter GetSamplerFilter() const { return SamplerFilter; }
	virtual uint32 GetSizeX() const { return TextureRHI ? static_cast<uint32>(TextureRHI->GetDesc().SizeX) : 0; }
	virtual uint32 GetSizeY() const { return TextureRHI ? static_cast<uint32>(TextureRHI->GetDesc().SizeY) : 0; }

protected:
	FTextureRHIRef TextureRHI;
	ESamplerFilter SamplerFilter = ESamplerFilter::SF_Bilinear;
};

// A UTexture2D's pixels as the rendering side holds them.
class FTexture2DResource : public FTextureResource
{
public:
	// Game thread: a copy of the texture's first mip.
	explicit FTexture2DResource(const UTexture2D& Texture);

	// Game thread: queues the texture's current pixels for upload into Resource.
	static void QueueUpdate(const std::shared_ptr<FTexture2DResource>& Resource, const UTexture2D& Texture);

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override { TextureRHI.reset(); }

private:
	struct FPixels
	{
		int32 SizeX = 0;
		int32 SizeY = 0;
		bool bSRGB = true;
		std::vector<uint8> Data;
	};
	static FPixels CopyPixels(const UTexture2D& Texture);
	void Apply(FRHICommandListBase& RHICmdList, const FPixels& Pixels);

	FPixels Initial;
	std::string Name;
};

// Read-back options (by default colours as stored, and float targets sRGB-encoded).
struct FReadSurfaceDataFlags
{
	bool bLinearToGamma = true;
};

// Anything a view family renders into.
class FRenderTarget
{
public:
	virtual ~FRenderTarget() = default;
	virtual FIntPoint GetSizeXY() const = 0;
	// Rendering side: the colour texture and its depth texture.
	virtual FRHITexture* GetRenderTargetTexture() const = 0;
	virtual FRHITexture* GetDepthTexture() const = 0;
	virtual FLinearColor GetClearColor() const { return FLinearColor(0.0f, 0.0f, 0.0f, 0.0f); }

	// Game thread: runs every queued render command, then reads the colour texture as 8-bit colours, rows top to
	// bottom (exactly SizeX x SizeY of them). False when nothing could be read.
	bool ReadPixels(std::vector<FColor>& OutImageData, FReadSurfaceDataFlags Flags = FReadSurfaceDataFlags()) const;
};

// A colour texture with a depth texture, rendered into by views and read back or sampled afterwards.
class FTextureRenderTargetResource : public FTextureResource, public FRenderTarget
{
public:
	FTextureRenderTargetResource(std::string InName, int32 InSizeX, int32 InSizeY, EPixelFormat InFormat, bool bInSRGB,
		FLinearColor InClearColor);

	FIntPoint GetSizeXY() const override { return FIntPoint(SizeX, SizeY); }
	FRHITexture* GetRenderTargetTexture() const override { return TextureRHI.get(); }
	FRHITexture* GetDepthTexture() const override { return DepthRHI.get(); }
	FLinearColor GetClearColor() const override { return ClearColor; }
	uint32 GetSizeX() const override { return static_cast<uint32>(SizeX); }
	uint32 GetSizeY() const override { return static_cast<uint32>(SizeY); }
	EPixelFormat GetFormat() const { return Format; }

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;
	// Rendering side: fills the colour texture with the clear colour.
	void Clear(FRHICommandListBase& RHICmdList);

private:
	std::string Name;
	int32 SizeX;
	int32 SizeY;
	EPixelFormat Format;
	bool bSRGB;
	FLinearColor ClearColor;
	FTextureRHIRef DepthRHI;
};

// Texture resources of UTexture2D assets, shared by every material that samples them; entries of textures that
// are gone are dropped by Sweep. Game thread.
class FTextureResourceCache
{
public:
	static FTextureResourceCache& Get();

	// The resource of Texture (made and queued for initialisation on first use; its pixels queued for upload
	// again when the texture's revision moved). Null for textures that are not 2-D textures or hold no pixels.
	std::shared_ptr<FTextureResource> FindOrCreate(UTexture* Texture);
	void Sweep();
	// Drops everything (the RHI is going away).
	void Reset();

private:
	struct FEntry
	{
		TWeakObjectPtr<UTexture> Texture;
		uint64 Revision = 0;
		std::shared_ptr<FTextureResource> Resource;
	};
	std::unordered_map<const UTexture*, FEntry> Entries;
};
