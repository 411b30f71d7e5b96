/*
 * Manages the render resource behind a render target asset. The init and resize methods store
 * clamped sizes and formats, then rebuild through UpdateResourceImmediate, which releases the old
 * resource and creates a new one. Creation and release of the GPU side are queued as render
 * commands, whose captured shared pointers keep the resource alive until they have run. Readers go
 * through GetRenderTargetResourceRef, which rebuilds on demand when the asset's fields no longer
 * match.
 */
#include "Engine/TextureRenderTarget2D.h"

#include "RenderCommands.h"
#include "TextureResource.h"

#include <algorithm>

IMPLEMENT_CLASS(UTextureRenderTarget2D);

namespace
{
constexpr uint32 MaxRenderTargetSize = 16384;
} // namespace

UTextureRenderTarget2D::UTextureRenderTarget2D() = default;

void UTextureRenderTarget2D::InitAutoFormat(uint32 InSizeX, uint32 InSizeY)
{
	// PF_Unknown means no override, so GetFormat and IsSRGBTarget go by RenderTargetFormat.
	OverrideFormat = EPixelFormat::PF_Unknown;
	// Clamped while still unsigned: 3000000000 becomes 16384, where a direct cast to int32 would
	// turn negative.
	SizeX = static_cast<int32>(std::min(InSizeX, MaxRenderTargetSize));
	SizeY = static_cast<int32>(std::min(InSizeY, MaxRenderTargetSize));
	UpdateResourceImmediate(true);
}

void UTextureRenderTarget2D::InitCustomFormat(uint32 InSizeX, uint32 InSizeY, EPixelFormat InFormat, bool bInForceLinearGamma)
{
	OverrideFormat = InFormat;
	bForceLinearGamma = bInForceLinearGamma;
	SizeX = static_cast<int32>(std::min(InSizeX, MaxRenderTargetSize));
	SizeY = static_cast<int32>(std::min(InSizeY, MaxRenderTargetSize));
	UpdateResourceImmediate(true);
}

void UTextureRenderTarget2D::ResizeTarget(uint32 InSizeX, uint32 InSizeY)
{
	const int32 NewX = static_cast<int32>(std::min(InSizeX, MaxRenderTargetSize));
	const int32 NewY = static_cast<int32>(std::min(InSizeY, MaxRenderTargetSize));
	// Compared after clamping, so asking for 20000 on a target already 16384 wide doesn't rebuild
	// it.
	if (NewX != SizeX || NewY != SizeY)
	{
		SizeX = NewX;
		SizeY = NewY;
		UpdateResourceImmediate(true);
	}
}

EPixelFormat UTextureRenderTarget2D::GetFormat() const
{
	if (OverrideFormat != EPixelFormat::PF_Unknown)
	{
		return OverrideFormat;
	}
	switch (RenderTargetFormat)
	{
	// One- and two-channel float formats are widened to the four-channel format of the same
	// precision.
	case RTF_RGBA16f:
	case RTF_R16f:
	case RTF_RG16f: return EPixelFormat::PF_FloatRGBA;
	case RTF_RGBA32f:
	case RTF_R32f:
	case RTF_RG32f: return EPixelFormat::PF_A32B32G32R32F;
	default: return EPixelFormat::PF_B8G8R8A8;
	}
}

bool UTextureRenderTarget2D::IsSRGBTarget() const
{
	if (OverrideFormat != EPixelFormat::PF_Unknown)
	{
		// An override format counts as sRGB only at 4 bytes per pixel and without forced linear
		// gamma; PF_FloatRGBA, at 8 bytes, is therefore linear.
		return !bForceLinearGamma && GetPixelFormatBytes(OverrideFormat) == 4;
	}
	return RenderTargetFormat == RTF_RGBA8_SRGB;
}

void UTextureRenderTarget2D::ReleaseRenderResource()
{
	if (Resource)
	{
		// The move empties the member at once, so the game thread no longer sees the old resource,
		// while the command holds a reference until the release has run.
		std::shared_ptr<FTextureRenderTargetResource> Old = std::move(Resource);
		ENQUEUE_RENDER_COMMAND(ReleaseRenderTargetResource)([Old](FRHICommandListImmediate&) { Old->ReleaseResource(); });
	}
}

void UTextureRenderTarget2D::UpdateResourceImmediate(bool bClearRenderTarget)
{
	ReleaseRenderResource();
	// With a zero dimension no resource is made, and Resource stays null after the release above.
	if (SizeX > 0 && SizeY > 0)
	{
		Resource = std::make_shared<FTextureRenderTargetResource>(GetName(), SizeX, SizeY, GetFormat(), IsSRGBTarget(), ClearColor);
		// Queued after the release of the old resource, so the two run in that order on the render
		// thread.
		ENQUEUE_RENDER_COMMAND(InitRenderTargetResource)
		([Target = Resource](FRHICommandListImmediate& RHICmdList) { Target->InitResource(RHICmdList); });
	}
	Super::UpdateResource();
}

void UTextureRenderTarget2D::UpdateResource()
{
	UpdateResourceImmediate(true);
}

FTextureRenderTargetResource* UTextureRenderTarget2D::GameThread_GetRenderTargetResource()
{
	return GetRenderTargetResourceRef().get();
}

std::shared_ptr<FTextureRenderTargetResource> UTextureRenderTarget2D::GetRenderTargetResourceRef()
{
	// Catches size and format fields that were edited directly, without a call to one of the init
	// or resize methods.
	const bool bStale = Resource && (Resource->GetSizeXY() != FIntPoint(SizeX, SizeY) || Resource->GetFormat() != GetFormat());
	if ((!Resource || bStale) && SizeX > 0 && SizeY > 0)
	{
		UpdateResourceImmediate(true);
	}
	return Resource;
}

void UTextureRenderTarget2D::BeginDestroy()
{
	ReleaseRenderResource();
	Super::BeginDestroy();
}
