// The GL equivalents of the RHI's pixel and vertex element formats, for the OpenGL backend's resource cache and
// commands. Plain tables, callable from any thread; a zero internal format or size means "no GL equivalent".
#pragma once

#include "GpuBufferView.h"
#include "RHIDefinitions.h"

#include <epoxy/gl.h>

struct FGLTextureFormat
{
	GLenum InternalFormat = 0;
	GLenum Format = 0;
	GLenum Type = 0;
};

struct FGLAttribFormat
{
	GLint Size = 0;
	GLenum Type = 0;
	GLboolean bNormalized = GL_FALSE;
	bool bInteger = false;
};

namespace OpenGLFormats
{
// The texel format of a buffer view (a GL buffer texture or image).
GLenum GetBufferViewInternalFormat(EPixelFormat Format);
FGLTextureFormat GetTextureFormat(EPixelFormat Format, bool bSRGB);
FGLAttribFormat GetAttribFormat(EVertexElementType Type);
} // namespace OpenGLFormats
