// GPU buffers and their typed views. A named buffer owns a CPU copy of its bytes (what the GPU holds; the Null
// backend keeps only that, the OpenGL backend uploads it when the buffer's revision moved) and typed views
// (shader-resource and unordered-access) read it as elements of one pixel format. Created, locked and released on
// the rendering side (inside render commands, or inline while commands run inline). Views keep their buffer alive.
#pragma once

#include "CoreTypes.h"
#include "RHIBackendResource.h"
#include "RHIDefinitions.h"

#include <memory>
#include <string>
#include <vector>

class FRHICommandListBase;

// Element formats of typed buffer views and textures.
enum class EPixelFormat : uint8
{
	PF_Unknown = 0,
	PF_A32B32G32R32F, // four 32-bit floats
	PF_FloatRGBA, // four 16-bit floats
	PF_R16F, // one 16-bit float
	PF_R32_FLOAT, // one 32-bit float
	PF_R32_UINT, // one 32-bit unsigned integer
	PF_R16G16B16A16_UINT, // four 16-bit unsigned integers
	PF_R8G8B8A8_UINT, // four 8-bit unsigned integers
	PF_R16G16B16A16_UNORM, // four normalised 16-bit unsigned integers
	PF_R8G8B8A8, // four normalised 8-bit unsigned integers
	PF_G32R32F, // two 32-bit floats
	PF_R32G32B32F, // three 32-bit floats
	PF_B8G8R8A8, // texture colour: bytes blue, green, red, alpha (FColor)
	PF_DepthStencil, // 24-bit depth, 8-bit stencil (depth targets only)
};

// Bytes of one element of Format; 0 for PF_Unknown.
uint32 GetPixelFormatBytes(EPixelFormat Format);
const char* GetPixelFormatName(EPixelFormat Format);

// Buffer usage bits, combined with |.
enum class EBufferUsageFlags : uint32
{
	None = 0,
	Static = 0x1,
	Dynamic = 0x2,
	UnorderedAccess = 0x8,
	IndexBuffer = 0x40,
	ShaderResource = 0x100,
	VertexBuffer = 0x4000,
};

constexpr EBufferUsageFlags operator|(EBufferUsageFlags A, EBufferUsageFlags B)
{
	return static_cast<EBufferUsageFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}
constexpr bool EnumHasAnyFlags(EBufferUsageFlags Value, EBufferUsageFlags Flags)
{
	return (static_cast<uint32>(Value) & static_cast<uint32>(Flags)) != 0;
}

struct FRHIBufferDesc
{
	std::string Name;
	uint64 Size = 0;
	uint32 Stride = 0;
	EBufferUsageFlags Usage = EBufferUsageFlags::None;
};

class FRHIBuffer
{
public:
	explicit FRHIBuffer(FRHIBufferDesc InDesc) : Desc(std::move(InDesc)), Memory(Desc.Size, 0) {}
	// Reads Desc.Size bytes owned by someone else (a component's read-only mesh streams) instead of a copy of them;
	// the first write through GetMutableData or Lock copies them in.
	FRHIBuffer(FRHIBufferDesc InDesc, std::shared_ptr<const uint8> InSharedBytes)
		: Desc(std::move(InDesc)), SharedBytes(std::move(InSharedBytes))
	{
	}

	const FRHIBufferDesc& GetDesc() const { return Desc; }
	const std::string& GetName() const { return Desc.Name; }
	uint64 GetSize() const { return Desc.Size; }
	uint32 GetStride() const { return Desc.Stride; }
	EBufferUsageFlags GetUsage() const { return Desc.Usage; }
	const uint8* GetData() const { return SharedBytes ? SharedBytes.get() : Memory.data(); }
	// Writing through this pointer needs MarkDirty afterwards, or the GPU keeps the old bytes.
	uint8* GetMutableData()
	{
		Detach();
		return Memory.data();
	}
	// Whether the bytes are someone else's (not copied into the buffer).
	bool IsShared() const { return SharedBytes != nullptr; }

	// Lock/Unlock through the command list (RHICmdList.LockBuffer); Unlock moves the revision.
	uint8* Lock(uint64 Offset, uint64 Size);
	void Unlock();
	bool IsLocked() const { return bLocked; }
	// The bytes changed: the backend uploads them again before the next use.
	void MarkDirty() { ++Revision; }
	uint64 GetRevision() const { return Revision; }

	FRHIBackendSlot Backend;

private:
	void Detach();

	FRHIBufferDesc Desc;
	std::vector<uint8> Memory;
	std::shared_ptr<const uint8> SharedBytes;
	uint64 Revision = 1;
	bool bLocked = false;
};

using FBufferRHIRef = std::shared_ptr<FRHIBuffer>;

// A typed window on a buffer: element i is GetPixelFormatBytes(Format) bytes at i times that size.
class FRHIBufferView
{
public:
	FRHIBufferView(FBufferRHIRef InBuffer, EPixelFormat InFormat) : Buffer(std::move(InBuffer)), Format(InFormat) {}
	virtual ~FRHIBufferView() = default;

	const FRHIBuffer* GetBuffer() const { return Buffer.get(); }
	FRHIBuffer* GetMutableBuffer() const { return Buffer.get(); }
	const FBufferRHIRef& GetBufferRef() const { return Buffer; }
	EPixelFormat GetFormat() const { return Format; }
	uint64 GetElementBytes() const { return GetPixelFormatBytes(Format); }
	uint64 GetNumElements() const
	{
		const uint64 ElementBytes = GetElementBytes();
		return Buffer && ElementBytes ? Buffer->GetSize() / ElementBytes : 0;
	}
	// Null when Index is past the end.
	const uint8* GetElement(uint64 Index) const
	{
		return Index < GetNumElements() ? Buffer->GetData() + Index * GetElementBytes() : nullptr;
	}

	mutable FRHIBackendSlot Backend;

private:
	FBufferRHIRef Buffer;
	EPixelFormat Format;
};

class FRHIShaderResourceView : public FRHIBufferView
{
public:
	using FRHIBufferView::FRHIBufferView;
};

class FRHIUnorderedAccessView : public FRHIBufferView
{
public:
	using FRHIBufferView::FRHIBufferView;
};

using FShaderResourceViewRHIRef = std::shared_ptr<FRHIShaderResourceView>;
using FUnorderedAccessViewRHIRef = std::shared_ptr<FRHIUnorderedAccessView>;

// Creates a buffer of Desc.Size bytes; InitialData (Desc.Size bytes) is copied in when given, else zeros.
FBufferRHIRef RHICreateBuffer(FRHICommandListBase& RHICmdList, const FRHIBufferDesc& Desc, const void* InitialData);
// Creates a buffer over Desc.Size bytes that stay owned by SharedBytes (kept alive by the buffer), no copy made.
FBufferRHIRef RHICreateSharedBuffer(FRHICommandListBase& RHICmdList, const FRHIBufferDesc& Desc, std::shared_ptr<const uint8> SharedBytes);
FShaderResourceViewRHIRef RHICreateShaderResourceView(FRHICommandListBase& RHICmdList, const FBufferRHIRef& Buffer, EPixelFormat Format);
FUnorderedAccessViewRHIRef RHICreateUnorderedAccessView(FRHICommandListBase& RHICmdList, const FBufferRHIRef& Buffer, EPixelFormat Format);

// The view bound where a shader expects a buffer that does not exist (one zero float4).
FRHIShaderResourceView* GetPlaceholderBufferSRV();
