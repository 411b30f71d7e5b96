/*
 * Implements CPU-backed buffers and the views onto them, along with the pixel format tables. A
 * buffer either owns its memory or refers to shared read-only bytes, which Detach copies into its
 * own memory before the first lock. Writers pair Lock with Unlock, and each completed pair raises
 * Revision, so a reader can compare revisions to see that the contents may have changed. The
 * create functions ignore the command list and build their objects at once.
 */
#include "GpuBufferView.h"

#include "Misc/AssertionMacros.h"

#include <cstring>

uint32 GetPixelFormatBytes(EPixelFormat Format)
{
	// Bytes per pixel or buffer element, all channels together: four 32-bit floats make 16.
	// PF_Unknown and unlisted values give 0, which callers must expect when they multiply or
	// divide by the result.
	switch (Format)
	{
	case EPixelFormat::PF_A32B32G32R32F: return 16;
	case EPixelFormat::PF_FloatRGBA: return 8;
	case EPixelFormat::PF_R16F: return 2;
	case EPixelFormat::PF_R32_FLOAT: return 4;
	case EPixelFormat::PF_R32_UINT: return 4;
	case EPixelFormat::PF_R16G16B16A16_UINT: return 8;
	case EPixelFormat::PF_R8G8B8A8_UINT: return 4;
	case EPixelFormat::PF_R16G16B16A16_UNORM: return 8;
	case EPixelFormat::PF_R8G8B8A8: return 4;
	case EPixelFormat::PF_G32R32F: return 8;
	case EPixelFormat::PF_R32G32B32F: return 12;
	case EPixelFormat::PF_B8G8R8A8: return 4;
	case EPixelFormat::PF_DepthStencil: return 4;
	case EPixelFormat::PF_Unknown: break;
	}
	return 0;
}

const char* GetPixelFormatName(EPixelFormat Format)
{
	// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
	switch (Format)
	{
	case EPixelFormat::PF_A32B32G32R32F: return "PF_A32B32G32R32F";
	case EPixelFormat::PF_FloatRGBA: return "PF_FloatRGBA";
	case EPixelFormat::PF_R16F: return "PF_R16F";
	case EPixelFormat::PF_R32_FLOAT: return "PF_R32_FLOAT";
	case EPixelFormat::PF_R32_UINT: return "PF_R32_UINT";
	case EPixelFormat::PF_R16G16B16A16_UINT: return "PF_R16G16B16A16_UINT";
	case EPixelFormat::PF_R8G8B8A8_UINT: return "PF_R8G8B8A8_UINT";
	case EPixelFormat::PF_R16G16B16A16_UNORM: return "PF_R16G16B16A16_UNORM";
	case EPixelFormat::PF_R8G8B8A8: return "PF_R8G8B8A8";
	case EPixelFormat::PF_G32R32F: return "PF_G32R32F";
	case EPixelFormat::PF_R32G32B32F: return "PF_R32G32B32F";
	case EPixelFormat::PF_B8G8R8A8: return "PF_B8G8R8A8";
	case EPixelFormat::PF_DepthStencil: return "PF_DepthStencil";
	case EPixelFormat::PF_Unknown: break;
	}
	return "PF_Unknown";
}

void FRHIBuffer::Detach()
{
	if (SharedBytes)
	{
		// The copy has to finish before the reset, because this buffer may hold the last reference
		// to the shared bytes. Desc.Size bytes are read, so the shared block must be at least that
		// long.
		Memory.assign(SharedBytes.get(), SharedBytes.get() + Desc.Size);
		SharedBytes.reset();
	}
}

uint8* FRHIBuffer::Lock(uint64 Offset, uint64 Size)
{
	// Comes first because the range check and the returned pointer both use Memory, and because
	// shared bytes are const and may be in use by other buffers.
	Detach();
	// The size is compared with the room left after Offset, since Offset + Size could wrap around.
	// In a 64-byte buffer, 8 bytes at 60 are refused because only 4 remain, while 0 bytes at 64
	// pass. A second lock before Unlock is refused too.
	if (bLocked || Offset > Memory.size() || Size > Memory.size() - Offset)
	{
		ensureMsgf(false, "Buffer %s: lock of %llu bytes at %llu refused", Desc.Name.c_str(), static_cast<unsigned long long>(Size),
			static_cast<unsigned long long>(Offset));
		return nullptr;
	}
	bLocked = true;
	return Memory.data() + Offset;
}

void FRHIBuffer::Unlock()
{
	// An Unlock without a successful Lock changes nothing, so Revision doesn't move after a
	// refused lock.
	if (bLocked)
	{
		bLocked = false;
		++Revision;
	}
}

FBufferRHIRef RHICreateBuffer(FRHICommandListBase&, const FRHIBufferDesc& Desc, const void* InitialData)
{
	auto Buffer = std::make_shared<FRHIBuffer>(Desc);
	if (InitialData && Desc.Size > 0)
	{
		// Reads Desc.Size bytes, so InitialData must point to at least that many.
		std::memcpy(Buffer->GetMutableData(), InitialData, Desc.Size);
	}
	return Buffer;
}

FBufferRHIRef RHICreateSharedBuffer(FRHICommandListBase&, const FRHIBufferDesc& Desc, std::shared_ptr<const uint8> SharedBytes)
{
	// Without bytes to share, the result is an ordinary buffer that owns its memory.
	if (!SharedBytes || Desc.Size == 0)
	{
		return std::make_shared<FRHIBuffer>(Desc);
	}
	// The bytes are shared rather than copied here; they stay alive through the shared pointer
	// until Detach.
	return std::make_shared<FRHIBuffer>(Desc, std::move(SharedBytes));
}

FShaderResourceViewRHIRef RHICreateShaderResourceView(FRHICommandListBase&, const FBufferRHIRef& Buffer, EPixelFormat Format)
{
	return std::make_shared<FRHIShaderResourceView>(Buffer, Format);
}

FUnorderedAccessViewRHIRef RHICreateUnorderedAccessView(FRHICommandListBase&, const FBufferRHIRef& Buffer, EPixelFormat Format)
{
	return std::make_shared<FRHIUnorderedAccessView>(Buffer, Format);
}

// The 16-byte buffer holds exactly one PF_A32B32G32R32F element, and every call returns the same
// view.
FRHIShaderResourceView* GetPlaceholderBufferSRV()
{
	// Never freed: backends may hold GL objects for it until the process ends.
	static FRHIShaderResourceView* Placeholder = new FRHIShaderResourceView(
		std::make_shared<FRHIBuffer>(FRHIBufferDesc{"PlaceholderBuffer", 16, 0, EBufferUsageFlags::ShaderResource}),
		EPixelFormat::PF_A32B32G32R32F);
	return Placeholder;
}
