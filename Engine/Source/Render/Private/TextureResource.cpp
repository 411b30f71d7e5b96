/*
 * Carries texture pixels from game objects to the render thread, and manages render targets that
 * can be cleared and read back. FTextureResourceCache hands out one FTexture2DResource per live
 * UTexture2D: the first request copies the pixels and queues the initialisation, and later
 * requests queue an update only if the texture's revision has changed. Pixels are copied before a
 * command is queued, so the commands never read the UTexture2D itself. ReadPixels goes the other
 * way and blocks until the render thread has answered.
 */
#include "TextureResource.h"

#include "DynamicRHI.h"
#include "Engine/Texture2D.h"
#include "RHICommandList.h"
#include "RenderCommands.h"
#include "RenderLog.h"

#include <cstring>

// ---- FTexture2DResource ----

FTexture2DResource::FPixels FTexture2DResource::CopyPixels(const UTexture2D& Texture)
{
	FPixels Pixels;
	Pixels.bSRGB = Texture.SRGB;
	const FTexture2DMipMap* Mip = Texture.GetMip(0);
	if (Mip == nullptr || Mip->SizeX <= 0 || Mip->SizeY <= 0)
	{
		return Pixels;
	}
	// Both sides are widened before multiplying, so a large mip cannot overflow int32.
	const size_t Count = static_cast<size_t>(Mip->SizeX) * static_cast<size_t>(Mip->SizeY);
	switch (Texture.GetPixelFormat())
	{
	case ETextureSourceFormat::TSF_BGRA8:
		if (Mip->Data.size() != Count * 4)
		{
			return Pixels;
		}
		Pixels.Data = Mip->Data;
		break;
	case ETextureSourceFormat::TSF_G8:
		if (Mip->Data.size() != Count)
		{
			return Pixels;
		}
		// Grey is widened to four opaque channels because Apply creates only PF_B8G8R8A8 textures:
		// a 2x2 mip grows from 4 to 16 bytes, and a value of 128 becomes 128, 128, 128, 255.
		Pixels.Data.resize(Count * 4);
		for (size_t Index = 0; Index < Count; ++Index)
		{
			const uint8 Value = Mip->Data[Index];
			Pixels.Data[Index * 4 + 0] = Value;
			Pixels.Data[Index * 4 + 1] = Value;
			Pixels.Data[Index * 4 + 2] = Value;
			Pixels.Data[Index * 4 + 3] = 255;
		}
		break;
	default: return Pixels;
	}
	// The size is filled in only after the data has passed its checks. Apply ignores a size that
	// is not positive, which is how unsupported formats and mismatched data end up uploading
	// nothing.
	Pixels.SizeX = Mip->SizeX;
	Pixels.SizeY = Mip->SizeY;
	return Pixels;
}

FTexture2DResource::FTexture2DResource(const UTexture2D& Texture) : Initial(CopyPixels(Texture)), Name(Texture.GetName())
{
	SamplerFilter = Texture.Filter == TF_Nearest ? ESamplerFilter::SF_Point : ESamplerFilter::SF_Bilinear;
}

void FTexture2DResource::Apply(FRHICommandListBase& RHICmdList, const FPixels& Pixels)
{
	if (Pixels.SizeX <= 0 || Pixels.SizeY <= 0)
	{
		return;
	}
	const FIntPoint Current = TextureRHI ? TextureRHI->GetSizeXY() : FIntPoint(0, 0);
	// Size and sRGB are fixed when the texture is created, so a change in either needs a new one;
	// otherwise the existing texture is updated in place. After a replacement, a raw pointer taken
	// earlier no longer refers to the current texture.
	if (!TextureRHI || Current.X != Pixels.SizeX || Current.Y != Pixels.SizeY || TextureRHI->IsSRGB() != Pixels.bSRGB)
	{
		FRHITextureDesc Desc;
		Desc.Name = Name;
		Desc.SizeX = Pixels.SizeX;
		Desc.SizeY = Pixels.SizeY;
		Desc.Format = EPixelFormat::PF_B8G8R8A8;
		Desc.Flags = ETextureCreateFlags::ShaderResource | (Pixels.bSRGB ? ETextureCreateFlags::SRGB : ETextureCreateFlags::None);
		TextureRHI = std::make_shared<FRHITexture>(Desc);
	}
	RHICmdList.UpdateTexture2D(TextureRHI.get(), Pixels.Data.data(), Pixels.Data.size());
}

void FTexture2DResource::InitRHI(FRHICommandListBase& RHICmdList)
{
	Apply(RHICmdList, Initial);
	// The CPU copy is needed for this one upload only; later pixels arrive through QueueUpdate.
	Initial = FPixels();
}

void FTexture2DResource::QueueUpdate(const std::shared_ptr<FTexture2DResource>& Resource, const UTexture2D& Texture)
{
	FPixels Pixels = CopyPixels(Texture);
	const ESamplerFilter Filter = Texture.Filter == TF_Nearest ? ESamplerFilter::SF_Point : ESamplerFilter::SF_Bilinear;
	// The command owns the pixels and a reference to the resource, so both outlive this call. The
	// filter is set inside the command too, which keeps it in step with the pixels it belongs to.
	ENQUEUE_RENDER_COMMAND(UpdateTexture2DResource)
	([Resource, Filter, Pixels = std::move(Pixels)](FRHICommandListImmediate& RHICmdList) {
		Resource->SamplerFilter = Filter;
		Resource->Apply(RHICmdList, Pixels);
	});
}

// ---- FRenderTarget ----

bool FRenderTarget::ReadPixels(std::vector<FColor>& OutImageData, FReadSurfaceDataFlags Flags) const
{
	OutImageData.clear();
	bool bRead = false;
	const FRenderTarget* Target = this;
	ENQUEUE_RENDER_COMMAND(ReadSurfaceCommand)
	([Target, &OutImageData, &bRead](FRHICommandListImmediate&) {
		FRHITexture* Texture = Target->GetRenderTargetTexture();
		bRead = GDynamicRHI && Texture && GDynamicRHI->ReadSurfaceData(Texture, OutImageData);
	});
	// The command holds references to this function's locals and a raw pointer to this object, so
	// it must have finished before the function goes on.
	FlushRenderingCommands();
	const FIntPoint Size = GetSizeXY();
	// A 64x32 target must yield 2048 colours. Negative sizes are clamped first, since converting
	// them to size_t would give a huge count.
	const size_t Expected = static_cast<size_t>(std::max(Size.X, 0)) * static_cast<size_t>(std::max(Size.Y, 0));
	if (!bRead || OutImageData.size() != Expected)
	{
		OutImageData.clear();
		return false;
	}
	return true;
}

// ---- FTextureRenderTargetResource ----

FTextureRenderTargetResource::FTextureRenderTargetResource(std::string InName, int32 InSizeX, int32 InSizeY, EPixelFormat InFormat,
	bool bInSRGB, FLinearColor InClearColor)
	: Name(std::move(InName)), SizeX(std::max(InSizeX, 0)), SizeY(std::max(InSizeY, 0)), Format(InFormat), bSRGB(bInSRGB),
	  ClearColor(InClearColor)
{
}

void FTextureRenderTargetResource::InitRHI(FRHICommandListBase& RHICmdList)
{
	FRHITextureDesc Color;
	Color.Name = Name;
	Color.SizeX = SizeX;
	Color.SizeY = SizeY;
	Color.Format = Format;
	Color.Flags = ETextureCreateFlags::ShaderResource | ETextureCreateFlags::RenderTargetable |
		(bSRGB ? ETextureCreateFlags::SRGB : ETextureCreateFlags::None);
	Color.ClearColor = ClearColor;
	TextureRHI = std::make_shared<FRHITexture>(Color);
	FRHITextureDesc Depth;
	Depth.Name = Name + ".Depth";
	Depth.SizeX = SizeX;
	Depth.SizeY = SizeY;
	Depth.Format = EPixelFormat::PF_DepthStencil;
	Depth.Flags = ETextureCreateFlags::DepthStencilTargetable;
	DepthRHI = std::make_shared<FRHITexture>(Depth);
	// Has to come last, since Clear uses both textures; it gives the new target defined contents
	// before anyone samples it.
	Clear(RHICmdList);
}

void FTextureRenderTargetResource::ReleaseRHI()
{
	TextureRHI.reset();
	DepthRHI.reset();
}

void FTextureRenderTargetResource::Clear(FRHICommandListBase& RHICmdList)
{
	if (!TextureRHI || SizeX <= 0 || SizeY <= 0)
	{
		return;
	}
	FRHIRenderPassInfo Pass;
	Pass.ColorTarget = TextureRHI.get();
	Pass.DepthTarget = DepthRHI.get();
	Pass.bClearColor = true;
	Pass.ClearColor = ClearColor;
	Pass.bClearDepth = true;
	Pass.Name = Name;
	// Passes are issued on the immediate list, whatever list the caller initialises resources with.
	FRHICommandList& CommandList = FRHICommandListImmediate::Get();
	// The pass draws nothing; beginning it with the clear flags set is what clears colour and
	// depth.
	CommandList.BeginRenderPass(Pass);
	CommandList.EndRenderPass();
}

// ---- Cache ----

FTextureResourceCache& FTextureResourceCache::Get()
{
	// Allocated once and never deleted, so the cache is not torn down during static destruction at
	// exit.
	static FTextureResourceCache* Cache = new FTextureResourceCache();
	return *Cache;
}

std::shared_ptr<FTextureResource> FTextureResourceCache::FindOrCreate(UTexture* Texture)
{
	UTexture2D* Texture2D = Cast<UTexture2D>(Texture);
	if (!IsValid(Texture2D) || Texture2D->GetSizeX() <= 0 || Texture2D->GetSizeY() <= 0)
	{
		return nullptr;
	}
	auto Found = Entries.find(Texture);
	// The key is a raw address that a new texture may reuse after the old one dies. The entry's
	// own Texture reference exposes that case, and the code below then overwrites the stale entry.
	if (Found != Entries.end() && Found->second.Texture.Get() == Texture)
	{
		FEntry& Entry = Found->second;
		if (Entry.Revision != Texture->GetResourceRevision())
		{
			Entry.Revision = Texture->GetResourceRevision();
			FTexture2DResource::QueueUpdate(std::static_pointer_cast<FTexture2DResource>(Entry.Resource), *Texture2D);
		}
		return Entry.Resource;
	}
	FEntry Entry;
	Entry.Texture = Texture;
	Entry.Revision = Texture->GetResourceRevision();
	auto Resource = std::make_shared<FTexture2DResource>(*Texture2D);
	// Queued before the resource is returned, so a command the caller enqueues afterwards runs
	// once initialisation is done.
	ENQUEUE_RENDER_COMMAND(InitTexture2DResource)([Resource](FRHICommandListImmediate& RHICmdList) { Resource->InitResource(RHICmdList); });
	Entry.Resource = Resource;
	Entries[Texture] = Entry;
	return Resource;
}

void FTextureResourceCache::Sweep()
{
	// Only the cache's reference goes; a caller or queued command that still holds the resource
	// keeps it alive.
	std::erase_if(Entries, [](const auto& Item) { return Item.second.Texture.Get() == nullptr; });
}

void FTextureResourceCache::Reset()
{
	Entries.clear();
}
