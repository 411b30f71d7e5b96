// The GL objects the OpenGL backend hangs on neutral RHI resources, and the queue their names wait in to be
// deleted. Resources die on any thread: their destructors only queue the names, and the rendering side deletes them
// at the start of the next pass (OpenGLDeleteQueue::Flush). Every object remembers the context generation it was
// made in, so a name from an earlier context is never used or deleted in a later one.
#pragma once

#include "RHIBackendResource.h"

#include <epoxy/gl.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

enum class EGLObjectKind : uint8
{
	Buffer,
	Texture,
	VertexArray,
	Program,
	Framebuffer,
};

namespace OpenGLDeleteQueue
{
// Any thread. Name 0 is ignored.
void Defer(EGLObjectKind Kind, GLuint Name, uint32 Generation);
// Rendering side, with the context of Generation current: deletes the queued names of that generation and drops
// the others (their context is gone, and their names with it).
void Flush(uint32 Generation);
} // namespace OpenGLDeleteQueue

struct FGLBufferObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint64 Revision = 0;
	uint64 AllocatedBytes = 0;
	uint32 Generation = 0;
	~FGLBufferObject() override { OpenGLDeleteQueue::Defer(EGLObjectKind::Buffer, Name, Generation); }
};

struct FGLTextureObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	GLuint Framebuffer = 0;
	uint64 Revision = 0;
	uint32 Generation = 0;
	GLenum InternalFormat = 0;
	~FGLTextureObject() override
	{
		OpenGLDeleteQueue::Defer(EGLObjectKind::Framebuffer, Framebuffer, Generation);
		OpenGLDeleteQueue::Defer(EGLObjectKind::Texture, Name, Generation);
	}
};

struct FGLViewObject final : public FRHIBackendResource
{
	GLuint Texture = 0;
	GLuint BufferName = 0;
	GLenum InternalFormat = 0;
	uint32 Generation = 0;
	~FGLViewObject() override { OpenGLDeleteQueue::Defer(EGLObjectKind::Texture, Texture, Generation); }
};

struct FGLVertexArrayObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint32 Generation = 0;
	// Stride per stream index, from the declaration.
	std::map<uint8, GLsizei> StreamStrides;
	~FGLVertexArrayObject() override { OpenGLDeleteQueue::Defer(EGLObjectKind::VertexArray, Name, Generation); }
};

// A sampler or image a linked program reads, and the unit it was given.
struct FGLProgramResource
{
	std::string Name;
	GLint Location = -1;
	GLenum Type = 0;
	GLint Unit = 0;
	bool bImage = false;
};

struct FGLProgramObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint32 Generation = 0;
	// Uniform block name -> binding point.
	std::vector<std::pair<std::string, GLuint>> Blocks;
	std::vector<FGLProgramResource> Resources;
	~FGLProgramObject() override { OpenGLDeleteQueue::Defer(EGLObjectKind::Program, Name, Generation); }
};

struct FGLUniformBufferObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint32 Generation = 0;
	~FGLUniformBufferObject() override { OpenGLDeleteQueue::Defer(EGLObjectKind::Buffer, Name, Generation); }
};
