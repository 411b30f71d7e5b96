// Enumerations shared by the RHI, its backends and the renderer: which backend runs, primitive and cull modes,
// vertex element types, texture flags and the feature level / shader platform the renderer reports. Plain data.
#pragma once

#include "CoreTypes.h"

enum class ERHIBackend : uint8
{
	// Buffers and textures in CPU memory, draws recorded for tests; nothing is rasterised.
	Null,
	// OpenGL 4.5 core, on an EGL surfaceless context or a GLFW window.
	OpenGL,
};

const char* LexToString(ERHIBackend Backend);

// What the renderer reports to code that picks paths by capability.
enum class ERHIFeatureLevel : uint8
{
	ES3_1,
	SM5,
	Num,
};

enum class EShaderPlatform : uint8
{
	SP_OPENGL_SM5,
	SP_NULL,
	SP_NumPlatforms,
};

enum class EPrimitiveType : uint8
{
	PT_TriangleList,
	PT_LineList,
};

enum class ERasterizerCullMode : uint8
{
	CM_None,
	// Culls faces wound clockwise as seen by the camera (our back faces).
	CM_CW,
	// Culls counter-clockwise faces (mirrored geometry).
	CM_CCW,
};

enum class EBlendModeRHI : uint8
{
	Opaque,
	// Source alpha over destination.
	AlphaBlend,
	Additive,
};

// Vertex attribute formats as a shader reads them.
enum class EVertexElementType : uint8
{
	VET_None,
	VET_Float1,
	VET_Float2,
	VET_Float3,
	VET_Float4,
	// Four unsigned bytes read as integers.
	VET_UByte4,
	// Four unsigned bytes read as 0..1.
	VET_UByte4N,
	// An FColor (memory B, G, R, A) read as RGBA 0..1.
	VET_Color,
	VET_Short2,
	VET_UShort4,
	VET_UShort4N,
	VET_UInt,
	// An FPackedNormal: x, y, z as 10-bit and w as 2-bit signed integers read as -1..1.
	VET_PackedNormal,
};

uint32 GetVertexElementTypeBytes(EVertexElementType Type);

enum class ETextureCreateFlags : uint32
{
	None = 0,
	ShaderResource = 1u << 0,
	RenderTargetable = 1u << 1,
	DepthStencilTargetable = 1u << 2,
	// 8-bit colour stored sRGB-encoded; sampling and writing convert to and from linear.
	SRGB = 1u << 3,
	// The CPU copy is kept after upload (tests, readback of uploaded textures).
	CPUReadback = 1u << 4,
};

constexpr ETextureCreateFlags operator|(ETextureCreateFlags A, ETextureCreateFlags B)
{
	return static_cast<ETextureCreateFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}
constexpr bool EnumHasAnyFlags(ETextureCreateFlags Value, ETextureCreateFlags Flags)
{
	return (static_cast<uint32>(Value) & static_cast<uint32>(Flags)) != 0;
}

enum class ESamplerFilter : uint8
{
	SF_Point,
	SF_Bilinear,
};

enum class ESamplerAddress : uint8
{
	AM_Wrap,
	AM_Clamp,
};

enum EResourceLockMode : uint8
{
	RLM_ReadOnly,
	RLM_WriteOnly,
};
