// Backend-neutral RHI resources besides buffers: 2-D textures (with a CPU copy of their pixels), vertex
// declarations, compiled graphics programs, and the state a draw is issued with (pipeline state, render pass).
// Created and used on the rendering side; the running backend keeps its own objects in each resource's slot.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"
#include "RHIBackendResource.h"
#include "RHIDefinitions.h"

#include <memory>
#include <string>
#include <vector>

struct FRHITextureDesc
{
	std::string Name;
	int32 SizeX = 0;
	int32 SizeY = 0;
	EPixelFormat Format = EPixelFormat::PF_B8G8R8A8;
	ETextureCreateFlags Flags = ETextureCreateFlags::ShaderResource;
	FLinearColor ClearColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
};

class FRHITexture
{
public:
	explicit FRHITexture(FRHITextureDesc InDesc);

	const FRHITextureDesc& GetDesc() const { return Desc; }
	const std::string& GetName() const { return Desc.Name; }
	FIntPoint GetSizeXY() const { return FIntPoint(Desc.SizeX, Desc.SizeY); }
	EPixelFormat GetFormat() const { return Desc.Format; }
	bool IsSRGB() const { return EnumHasAnyFlags(Desc.Flags, ETextureCreateFlags::SRGB); }

	// Pixels as the CPU sees them (rows top to bottom, GetPixelFormatBytes(Format) each). The Null backend keeps
	// render-target contents here too; the OpenGL backend uploads them when the revision moved.
	const std::vector<uint8>& GetCPUData() const { return CPUData; }
	std::vector<uint8>& GetMutableCPUData() { return CPUData; }
	void MarkDirty() { ++Revision; }
	uint64 GetRevision() const { return Revision; }

	FRHIBackendSlot Backend;

private:
	FRHITextureDesc Desc;
	std::vector<uint8> CPUData;
	uint64 Revision = 1;
};

using FTextureRHIRef = std::shared_ptr<FRHITexture>;

// One attribute of a vertex declaration: which stream, where in the stream's vertex, its format, the shader's
// attribute index. A stream whose stride is 0 repeats its first element for every vertex (the null stream).
struct FVertexElement
{
	uint8 StreamIndex = 0;
	uint16 Offset = 0;
	EVertexElementType Type = EVertexElementType::VET_None;
	uint8 AttributeIndex = 0;
	uint16 Stride = 0;
	// Advances per instance rather than per vertex.
	bool bUseInstanceIndex = false;

	bool operator==(const FVertexElement& Other) const = default;
};

using FVertexDeclarationElementList = std::vector<FVertexElement>;

class FRHIVertexDeclaration
{
public:
	explicit FRHIVertexDeclaration(FVertexDeclarationElementList InElements) : Elements(std::move(InElements)) {}

	const FVertexDeclarationElementList& GetElements() const { return Elements; }
	// Streams named by the elements, ascending.
	std::vector<uint8> GetStreamIndices() const;

	FRHIBackendSlot Backend;

private:
	FVertexDeclarationElementList Elements;
};

using FVertexDeclarationRHIRef = std::shared_ptr<FRHIVertexDeclaration>;

// A vertex + fragment program made from GLSL source.
class FRHIGraphicsProgram
{
public:
	FRHIGraphicsProgram(std::string InName, std::string InVertexSource, std::string InPixelSource)
		: Name(std::move(InName)), VertexSource(std::move(InVertexSource)), PixelSource(std::move(InPixelSource))
	{
	}

	const std::string& GetName() const { return Name; }
	const std::string& GetVertexSource() const { return VertexSource; }
	const std::string& GetPixelSource() const { return PixelSource; }

	FRHIBackendSlot Backend;

private:
	std::string Name;
	std::string VertexSource;
	std::string PixelSource;
};

using FGraphicsProgramRHIRef = std::shared_ptr<FRHIGraphicsProgram>;

struct FGraphicsPipelineState
{
	FRHIGraphicsProgram* Program = nullptr;
	FRHIVertexDeclaration* VertexDeclaration = nullptr;
	EPrimitiveType PrimitiveType = EPrimitiveType::PT_TriangleList;
	ERasterizerCullMode CullMode = ERasterizerCullMode::CM_CW;
	EBlendModeRHI BlendMode = EBlendModeRHI::Opaque;
	bool bDepthTest = true;
	bool bDepthWrite = true;
	bool bWireframe = false;
};

struct FRHIRenderPassInfo
{
	FRHITexture* ColorTarget = nullptr;
	FRHITexture* DepthTarget = nullptr;
	bool bClearColor = false;
	FLinearColor ClearColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
	bool bClearDepth = false;
	std::string Name;
};
