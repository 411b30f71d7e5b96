/*
 * Finds or makes the GL object behind a resource each time a command needs it. The getters for
 * resources share one pattern: take the object hung on the resource, replace it if it is absent or
 * from another context generation, and, for buffers and textures, upload the CPU data when the
 * revision differs. The resource owns the object, so returned pointers last only until it is
 * replaced or the resource dies. Samplers belong to the cache itself. The context must be current
 * for all of this, the destructor included.
 */
#include "OpenGL/OpenGLResourceCache.h"

#include "OpenGL/OpenGLFormats.h"
#include "OpenGL/OpenGLShaderCompiler.h"
#include "UniformBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

FOpenGLResourceCache::~FOpenGLResourceCache()
{
	FlushDeletes();
	for (auto& [Key, Sampler] : Samplers)
	{
		// Samplers hang on no resource and never enter the delete queue, so they are deleted
		// directly here.
		glDeleteSamplers(1, &Sampler);
	}
}

void FOpenGLResourceCache::FlushDeletes()
{
	OpenGLDeleteQueue::Flush(Context.GetGeneration());
}

std::unique_ptr<FGLProgramObject> FOpenGLResourceCache::BuildProgram(const std::string& Name, const std::string& VertexSource,
	const std::string& PixelSource, std::string& OutError)
{
	std::unique_ptr<FGLProgramObject> Object =
		OpenGLShaderCompiler::BuildProgram(Name, VertexSource, PixelSource, Context.GetGeneration(), OutError);
	// Only successful builds are counted, including rebuilds made by GetProgram.
	if (Object)
	{
		++Context.GetStats().ProgramsCompiled;
	}
	return Object;
}

FGLBufferObject* FOpenGLResourceCache::GetBuffer(FRHIBuffer* Buffer)
{
	FGLBufferObject* Object = Buffer->Backend.GetAs<FGLBufferObject>();
	if (Object == nullptr || Object->Generation != Context.GetGeneration())
	{
		auto Created = std::make_unique<FGLBufferObject>();
		Created->Generation = Context.GetGeneration();
		glCreateBuffers(1, &Created->Name);
		// At least 16 bytes are allocated, so an empty buffer still has storage to bind: size 0
		// gives 16, size 100 gives 100.
		Created->AllocatedBytes = std::max<uint64>(Buffer->GetSize(), 16);
		glNamedBufferData(Created->Name, static_cast<GLsizeiptr>(Created->AllocatedBytes), nullptr, GL_DYNAMIC_DRAW);
		// The raw pointer is taken before ownership moves to the resource.
		Object = Created.get();
		Buffer->Backend.Set(std::move(Created));
	}
	// A locked buffer may be half written, so its old GL contents and old revision stay; the first
	// call after the unlock sees the difference and uploads.
	if (Object->Revision != Buffer->GetRevision() && !Buffer->IsLocked())
	{
		if (Buffer->GetSize() > 0)
		{
			glNamedBufferSubData(Object->Name, 0, static_cast<GLsizeiptr>(Buffer->GetSize()), Buffer->GetData());
		}
		Object->Revision = Buffer->GetRevision();
	}
	return Object;
}

FGLViewObject* FOpenGLResourceCache::GetView(const FRHIBufferView* View, bool bForImage)
{
	FRHIBuffer* Buffer = View->GetMutableBuffer();
	if (Buffer == nullptr)
	{
		return nullptr;
	}
	// This runs before the view is checked: it uploads pending data and may replace the buffer
	// object, whose name is compared below.
	FGLBufferObject* BufferObject = GetBuffer(Buffer);
	FGLViewObject* Object = View->Backend.GetAs<FGLViewObject>();
	// A buffer texture stays attached to the buffer it was made with, so a view is also rebuilt
	// when its buffer got a new GL name.
	if (Object == nullptr || Object->Generation != Context.GetGeneration() || Object->BufferName != BufferObject->Name)
	{
		const GLenum InternalFormat = OpenGLFormats::GetBufferViewInternalFormat(View->GetFormat());
		if (InternalFormat == 0)
		{
			return nullptr;
		}
		auto Created = std::make_unique<FGLViewObject>();
		Created->Generation = Context.GetGeneration();
		Created->BufferName = BufferObject->Name;
		Created->InternalFormat = InternalFormat;
		glCreateTextures(GL_TEXTURE_BUFFER, 1, &Created->Texture);
		glTextureBuffer(Created->Texture, InternalFormat, BufferObject->Name);
		Object = Created.get();
		View->Backend.Set(std::move(Created));
	}
	return Object;
}

FGLTextureObject* FOpenGLResourceCache::GetTexture(FRHITexture* Texture)
{
	FGLTextureObject* Object = Texture->Backend.GetAs<FGLTextureObject>();
	const FRHITextureDesc& Desc = Texture->GetDesc();
	if (Object == nullptr || Object->Generation != Context.GetGeneration())
	{
		const FGLTextureFormat Format = OpenGLFormats::GetTextureFormat(Desc.Format, Texture->IsSRGB());
		auto Created = std::make_unique<FGLTextureObject>();
		Created->Generation = Context.GetGeneration();
		Created->InternalFormat = Format.InternalFormat;
		glCreateTextures(GL_TEXTURE_2D, 1, &Created->Name);
		if (Format.InternalFormat != 0)
		{
			// Storage is immutable with a single mip level, so size and format are fixed for this
			// object. Dimensions are raised to at least 1 because GL rejects zero.
			glTextureStorage2D(Created->Name, 1, Format.InternalFormat, std::max(Desc.SizeX, 1), std::max(Desc.SizeY, 1));
		}
		else
		{
			// The object is kept even without storage, so the error is reported when it is made
			// and not at every later call.
			Context.ReportError("texture of a format without a GL equivalent");
		}
		Object = Created.get();
		Texture->Backend.Set(std::move(Created));
	}
	if (Object->Revision != Texture->GetRevision())
	{
		const std::vector<uint8>& Pixels = Texture->GetCPUData();
		const FGLTextureFormat Format = OpenGLFormats::GetTextureFormat(Desc.Format, Texture->IsSRGB());
		// The cast comes first so that the product is computed in 64 bits. A 4 by 2 texture with
		// 4-byte texels expects 32 bytes; data of another size is not uploaded, as GL would read
		// past its end if it were shorter.
		const uint64 Expected = static_cast<uint64>(Desc.SizeX) * Desc.SizeY * GetPixelFormatBytes(Desc.Format);
		if (!Pixels.empty() && Pixels.size() == Expected && Format.InternalFormat != 0 && Desc.Format != EPixelFormat::PF_DepthStencil)
		{
			// Rows are tightly packed, while GL's default alignment is 4: a row of three 2-byte
			// texels is 6 bytes, but GL would step 8.
			glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
			glTextureSubImage2D(Object->Name, 0, 0, 0, Desc.SizeX, Desc.SizeY, Format.Format, Format.Type, Pixels.data());
		}
		// The revision is recorded even when the upload was skipped, so the data is not looked at
		// again until the revision moves.
		Object->Revision = Texture->GetRevision();
	}
	return Object;
}

FGLProgramObject* FOpenGLResourceCache::GetProgram(FRHIGraphicsProgram* Program)
{
	FGLProgramObject* Object = Program->Backend.GetAs<FGLProgramObject>();
	if (Object == nullptr || Object->Generation != Context.GetGeneration())
	{
		std::string Error;
		std::unique_ptr<FGLProgramObject> Rebuilt =
			BuildProgram(Program->GetName(), Program->GetVertexSource(), Program->GetPixelSource(), Error);
		if (!Rebuilt)
		{
			Context.ReportError(Error.c_str());
			// The stale object is dropped, leaving the program without one, so the next call tries
			// the build again.
			Program->Backend.Reset();
			return nullptr;
		}
		Object = Rebuilt.get();
		Program->Backend.Set(std::move(Rebuilt));
	}
	return Object;
}

// The vertex array holds only the layout. No buffer is attached here; the strides are kept aside
// because GL takes them when a buffer is bound to a stream.
FGLVertexArrayObject* FOpenGLResourceCache::GetVertexArray(FRHIVertexDeclaration* Declaration)
{
	FGLVertexArrayObject* Object = Declaration->Backend.GetAs<FGLVertexArrayObject>();
	if (Object == nullptr || Object->Generation != Context.GetGeneration())
	{
		auto Created = std::make_unique<FGLVertexArrayObject>();
		Created->Generation = Context.GetGeneration();
		glCreateVertexArrays(1, &Created->Name);
		for (const FVertexElement& Element : Declaration->GetElements())
		{
			const FGLAttribFormat Format = OpenGLFormats::GetAttribFormat(Element.Type);
			if (Format.Size == 0)
			{
				continue;
			}
			glEnableVertexArrayAttrib(Created->Name, Element.AttributeIndex);
			if (Format.bInteger)
			{
				glVertexArrayAttribIFormat(Created->Name, Element.AttributeIndex, Format.Size, Format.Type, Element.Offset);
			}
			else
			{
				glVertexArrayAttribFormat(Created->Name, Element.AttributeIndex, Format.Size, Format.Type, Format.bNormalized,
					Element.Offset);
			}
			glVertexArrayAttribBinding(Created->Name, Element.AttributeIndex, Element.StreamIndex);
			// The divisor belongs to the stream, not the attribute, so elements sharing a stream
			// must agree on instancing: the last one wins. For the stride below, emplace keeps the
			// first.
			glVertexArrayBindingDivisor(Created->Name, Element.StreamIndex, Element.bUseInstanceIndex ? 1 : 0);
			Created->StreamStrides.emplace(Element.StreamIndex, static_cast<GLsizei>(Element.Stride));
		}
		Object = Created.get();
		Declaration->Backend.Set(std::move(Created));
	}
	return Object;
}

// Contents are uploaded once, when the GL object is made; no revision is compared.
GLuint FOpenGLResourceCache::GetUniformBuffer(const FRHIUniformBuffer* UniformBuffer)
{
	FGLUniformBufferObject* Object = UniformBuffer->Backend.GetAs<FGLUniformBufferObject>();
	if (Object == nullptr || Object->Generation != Context.GetGeneration())
	{
		auto Created = std::make_unique<FGLUniformBufferObject>();
		Created->Generation = Context.GetGeneration();
		glCreateBuffers(1, &Created->Name);
		// Blocks are uploaded whole, padded so a shader block a little larger than the C++ one reads zeros.
		std::vector<uint8> Bytes(static_cast<size_t>(UniformBuffer->GetSize()) + 256, 0);
		std::memcpy(Bytes.data(), UniformBuffer->GetContents(), UniformBuffer->GetSize());
		// The padding is part of the GL buffer: an 80-byte block becomes 336 bytes.
		glNamedBufferData(Created->Name, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data(), GL_STATIC_DRAW);
		Object = Created.get();
		UniformBuffer->Backend.Set(std::move(Created));
	}
	return Object->Name;
}

GLuint FOpenGLResourceCache::GetSampler(ESamplerFilter Filter, ESamplerAddress Address)
{
	// Packs both enums into one key: filter 1 with address 2 gives 6. Keys stay distinct only
	// while address values are below 4.
	const int32 Key = static_cast<int32>(Filter) * 4 + static_cast<int32>(Address);
	auto Found = Samplers.find(Key);
	if (Found != Samplers.end())
	{
		return Found->second;
	}
	GLuint Sampler = 0;
	glCreateSamplers(1, &Sampler);
	const GLint GLFilter = Filter == ESamplerFilter::SF_Point ? GL_NEAREST : GL_LINEAR;
	const GLint GLAddress = Address == ESamplerAddress::AM_Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
	glSamplerParameteri(Sampler, GL_TEXTURE_MIN_FILTER, GLFilter);
	glSamplerParameteri(Sampler, GL_TEXTURE_MAG_FILTER, GLFilter);
	glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_S, GLAddress);
	glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_T, GLAddress);
	Samplers.emplace(Key, Sampler);
	return Sampler;
}
