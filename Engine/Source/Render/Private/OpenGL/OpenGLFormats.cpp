/*
 * Translates the engine's pixel and vertex element formats into the constants GL calls take. Three
 * independent switches, sharing no state, serve buffer views, 2D textures and vertex attributes. A
 * format a switch does not list gives a zeroed result, which the resource cache tests before
 * making storage or enabling an attribute.
 */
#include "OpenGL/OpenGLFormats.h"

namespace OpenGLFormats
{
GLenum GetBufferViewInternalFormat(EPixelFormat Format)
{
	switch (Format)
	{
	case EPixelFormat::PF_A32B32G32R32F: return GL_RGBA32F;
	case EPixelFormat::PF_FloatRGBA: return GL_RGBA16F;
	case EPixelFormat::PF_R16F: return GL_R16F;
	case EPixelFormat::PF_R32_FLOAT: return GL_R32F;
	case EPixelFormat::PF_R32_UINT: return GL_R32UI;
	case EPixelFormat::PF_R16G16B16A16_UINT: return GL_RGBA16UI;
	case EPixelFormat::PF_R8G8B8A8_UINT: return GL_RGBA8UI;
	case EPixelFormat::PF_R16G16B16A16_UNORM: return GL_RGBA16;
	case EPixelFormat::PF_R8G8B8A8: return GL_RGBA8;
	case EPixelFormat::PF_G32R32F: return GL_RG32F;
	case EPixelFormat::PF_R32G32B32F: return GL_RGB32F;
	case EPixelFormat::PF_B8G8R8A8: return GL_RGBA8;
	default: break;
	}
	return 0;
}

FGLTextureFormat GetTextureFormat(EPixelFormat Format, bool bSRGB)
{
	switch (Format)
	{
	// BGRA and RGBA bytes share one internal format; only the client format differs, so GL
	// reorders the channels during upload. The cast is needed because braces refuse to narrow an
	// int chosen at run time to GLenum.
	case EPixelFormat::PF_B8G8R8A8: return {static_cast<GLenum>(bSRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8), GL_BGRA, GL_UNSIGNED_BYTE};
	case EPixelFormat::PF_R8G8B8A8: return {static_cast<GLenum>(bSRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE};
	case EPixelFormat::PF_FloatRGBA: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
	case EPixelFormat::PF_A32B32G32R32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
	case EPixelFormat::PF_R32_FLOAT: return {GL_R32F, GL_RED, GL_FLOAT};
	case EPixelFormat::PF_R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
	case EPixelFormat::PF_DepthStencil: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
	default: break;
	}
	return {};
}

FGLAttribFormat GetAttribFormat(EVertexElementType Type)
{
	switch (Type)
	{
	case EVertexElementType::VET_Float1: return {1, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float2: return {2, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float3: return {3, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float4: return {4, GL_FLOAT, GL_FALSE, false};
	// Integer attributes keep their value, so a byte of 255 reaches the shader as 255; the
	// normalised variant below delivers 1.0.
	case EVertexElementType::VET_UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, true};
	case EVertexElementType::VET_UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
	// GL_BGRA in place of a component count makes GL swap red and blue on fetch, which it allows
	// only for normalised attributes.
	case EVertexElementType::VET_Color: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false};
	case EVertexElementType::VET_Short2: return {2, GL_SHORT, GL_FALSE, true};
	case EVertexElementType::VET_UShort4: return {4, GL_UNSIGNED_SHORT, GL_FALSE, true};
	case EVertexElementType::VET_UShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE, false};
	case EVertexElementType::VET_UInt: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
	// GL wants size 4 here although the element is one 32-bit word: three 10-bit components and
	// one of 2 bits.
	case EVertexElementType::VET_PackedNormal: return {4, GL_INT_2_10_10_10_REV, GL_TRUE, false};
	case EVertexElementType::VET_None: break;
	}
	return {};
}
} // namespace OpenGLFormats
