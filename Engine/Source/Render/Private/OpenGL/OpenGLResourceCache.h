// The GL objects behind neutral RHI resources: made on first use for the current context generation, re-uploaded
// when a resource's revision moves, deleted through the delete queue. Also the sampler objects, one per filter and
// address mode. Owned by FOpenGLDynamicRHI and dropped before its context; rendering side only.
#pragma once

#include "OpenGL/OpenGLContext.h"
#include "OpenGL/OpenGLResources.h"
#include "RHIResources.h"

#include <memory>
#include <string>
#include <unordered_map>

class FRHIUniformBuffer;

class FOpenGLResourceCache
{
public:
	explicit FOpenGLResourceCache(FOpenGLContext& InContext) : Context(InContext) {}
	~FOpenGLResourceCache();
	FOpenGLResourceCache(const FOpenGLResourceCache&) = delete;
	FOpenGLResourceCache& operator=(const FOpenGLResourceCache&) = delete;

	// Deletes the names resources queued when they died.
	void FlushDeletes();

	// Compiles a program for this context (counted in the RHI's stats); null and OutError when it fails.
	std::unique_ptr<FGLProgramObject> BuildProgram(const std::string& Name, const std::string& VertexSource, const std::string& PixelSource,
		std::string& OutError);

	FGLBufferObject* GetBuffer(FRHIBuffer* Buffer);
	// Null for a view without a buffer or of a format without a GL equivalent.
	FGLViewObject* GetView(const FRHIBufferView* View, bool bForImage);
	FGLTextureObject* GetTexture(FRHITexture* Texture);
	// A program made for an earlier context (or by another backend) is built again; null when that fails.
	FGLProgramObject* GetProgram(FRHIGraphicsProgram* Program);
	FGLVertexArrayObject* GetVertexArray(FRHIVertexDeclaration* Declaration);
	GLuint GetUniformBuffer(const FRHIUniformBuffer* UniformBuffer);
	GLuint GetSampler(ESamplerFilter Filter, ESamplerAddress Address);

private:
	FOpenGLContext& Context;
	std::unordered_map<int32, GLuint> Samplers;
};
