#include "OpenGL/OpenGLDynamicRHI.h"

#include "RHIPixelUtils.h"
#include "RHIWindow.h"
#include "RenderLog.h"
#include "UniformBuffer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{
// Bumped for every context, so GL names kept in resources from an earlier context are never used or deleted in a
// later one.
std::atomic<uint32> GContextGeneration{0};

enum class EGLObjectKind : uint8
{
	Buffer,
	Texture,
	VertexArray,
	Program,
	Framebuffer,
};

struct FPendingDelete
{
	EGLObjectKind Kind;
	GLuint Name;
	uint32 Generation;
};

// Resources die on any thread; their GL names are deleted by the rendering side at the next pass.
struct FDeleteQueue
{
	std::mutex Mutex;
	std::vector<FPendingDelete> Items; // guarded by Mutex
};

FDeleteQueue& GetDeleteQueue()
{
	static FDeleteQueue* Queue = new FDeleteQueue();
	return *Queue;
}

void DeferDelete(EGLObjectKind Kind, GLuint Name, uint32 Generation)
{
	if (Name == 0)
	{
		return;
	}
	FDeleteQueue& Queue = GetDeleteQueue();
	std::lock_guard<std::mutex> Lock(Queue.Mutex);
	Queue.Items.push_back({Kind, Name, Generation});
}

struct FGLBufferObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint64 Revision = 0;
	uint64 AllocatedBytes = 0;
	uint32 Generation = 0;
	~FGLBufferObject() override { DeferDelete(EGLObjectKind::Buffer, Name, Generation); }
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
		DeferDelete(EGLObjectKind::Framebuffer, Framebuffer, Generation);
		DeferDelete(EGLObjectKind::Texture, Name, Generation);
	}
};

struct FGLViewObject final : public FRHIBackendResource
{
	GLuint Texture = 0;
	GLuint BufferName = 0;
	GLenum InternalFormat = 0;
	uint32 Generation = 0;
	~FGLViewObject() override { DeferDelete(EGLObjectKind::Texture, Texture, Generation); }
};

struct FGLVertexArrayObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint32 Generation = 0;
	// Stride per stream index, from the declaration.
	std::map<uint8, GLsizei> StreamStrides;
	~FGLVertexArrayObject() override { DeferDelete(EGLObjectKind::VertexArray, Name, Generation); }
};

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
	~FGLProgramObject() override { DeferDelete(EGLObjectKind::Program, Name, Generation); }
};

struct FGLUniformBufferObject final : public FRHIBackendResource
{
	GLuint Name = 0;
	uint32 Generation = 0;
	~FGLUniformBufferObject() override { DeferDelete(EGLObjectKind::Buffer, Name, Generation); }
};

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

struct FGLTextureFormat
{
	GLenum InternalFormat = 0;
	GLenum Format = 0;
	GLenum Type = 0;
};

FGLTextureFormat GetTextureFormat(EPixelFormat Format, bool bSRGB)
{
	switch (Format)
	{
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

struct FGLAttribFormat
{
	GLint Size = 0;
	GLenum Type = 0;
	GLboolean bNormalized = GL_FALSE;
	bool bInteger = false;
};

FGLAttribFormat GetAttribFormat(EVertexElementType Type)
{
	switch (Type)
	{
	case EVertexElementType::VET_Float1: return {1, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float2: return {2, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float3: return {3, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_Float4: return {4, GL_FLOAT, GL_FALSE, false};
	case EVertexElementType::VET_UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, true};
	case EVertexElementType::VET_UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
	case EVertexElementType::VET_Color: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false};
	case EVertexElementType::VET_Short2: return {2, GL_SHORT, GL_FALSE, true};
	case EVertexElementType::VET_UShort4: return {4, GL_UNSIGNED_SHORT, GL_FALSE, true};
	case EVertexElementType::VET_UShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE, false};
	case EVertexElementType::VET_UInt: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
	case EVertexElementType::VET_None: break;
	}
	return {};
}

bool IsSamplerType(GLenum Type, bool& bOutImage)
{
	bOutImage = false;
	switch (Type)
	{
	case GL_SAMPLER_2D:
	case GL_SAMPLER_BUFFER:
	case GL_INT_SAMPLER_BUFFER:
	case GL_UNSIGNED_INT_SAMPLER_BUFFER:
	case GL_SAMPLER_2D_SHADOW:
		return true;
	case GL_IMAGE_BUFFER:
	case GL_INT_IMAGE_BUFFER:
	case GL_UNSIGNED_INT_IMAGE_BUFFER:
		bOutImage = true;
		return true;
	default:
		return false;
	}
}

std::string GetShaderLog(GLuint Shader)
{
	GLint Length = 0;
	glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &Length);
	std::string Log(static_cast<size_t>(std::max(Length, 1)), '\0');
	glGetShaderInfoLog(Shader, Length, nullptr, Log.data());
	return Log;
}

std::string GetProgramLog(GLuint Program)
{
	GLint Length = 0;
	glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &Length);
	std::string Log(static_cast<size_t>(std::max(Length, 1)), '\0');
	glGetProgramInfoLog(Program, Length, nullptr, Log.data());
	return Log;
}

class FOpenGLDynamicRHI;
FOpenGLDynamicRHI* GOpenGLRHI = nullptr;

void GLAPIENTRY OnDebugMessage(GLenum Source, GLenum Type, GLuint Id, GLenum Severity, GLsizei Length, const GLchar* Message, const void* User);

class FOpenGLDynamicRHI final : public FDynamicRHI
{
public:
	bool Init(const FRHIInitOptions& Options, std::string& OutError)
	{
		Window = Options.Window;
		if (Window)
		{
			glfwMakeContextCurrent(static_cast<GLFWwindow*>(Window->GetNativeHandle()));
			glfwSwapInterval(0);
		}
		else if (!InitEGL(Options.bDebugContext, OutError))
		{
			return false;
		}
		if (epoxy_gl_version() < 45)
		{
			OutError = "OpenGL 4.5 is not available (found " + std::to_string(epoxy_gl_version()) + ")";
			return false;
		}
		Generation = ++GContextGeneration;
		Adapter = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + " " +
			reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + " " + reinterpret_cast<const char*>(glGetString(GL_VERSION));
		if (Options.bDebugContext || Window)
		{
			glEnable(GL_DEBUG_OUTPUT);
			glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
			glDebugMessageCallback(&OnDebugMessage, this);
		}
		// Depth 0 at the near plane and 1 at the far one, as the engine's projection matrices produce.
		glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
		glEnable(GL_PROGRAM_POINT_SIZE);
		glCreateVertexArrays(1, &EmptyVertexArray);
		const std::vector<uint8> Zeros(NullBufferBytes, 0);
		glCreateBuffers(1, &ZeroBuffer);
		glNamedBufferData(ZeroBuffer, NullBufferBytes, Zeros.data(), GL_STATIC_DRAW);
		glCreateTextures(GL_TEXTURE_2D, 1, &WhiteTexture);
		glTextureStorage2D(WhiteTexture, 1, GL_RGBA8, 1, 1);
		const uint8 White[4] = {255, 255, 255, 255};
		glTextureSubImage2D(WhiteTexture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, White);
		return true;
	}

	~FOpenGLDynamicRHI() override
	{
		FlushDeletes();
		for (auto& [Key, Sampler] : Samplers)
		{
			glDeleteSamplers(1, &Sampler);
		}
		glDeleteVertexArrays(1, &EmptyVertexArray);
		glDeleteBuffers(1, &ZeroBuffer);
		glDeleteTextures(1, &WhiteTexture);
		glFinish();
		if (Window)
		{
			glfwMakeContextCurrent(nullptr);
		}
		if (Display != EGL_NO_DISPLAY)
		{
			eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
			if (Context != EGL_NO_CONTEXT)
			{
				eglDestroyContext(Display, Context);
			}
			// The display stays initialised for the life of the process: terminating it unloads the driver, whose
			// process-lifetime allocations would then look like leaks, and the next context would load it again.
		}
		if (GOpenGLRHI == this)
		{
			GOpenGLRHI = nullptr;
		}
	}

	ERHIBackend GetBackend() const override { return ERHIBackend::OpenGL; }
	const char* GetName() const override { return "OpenGL"; }
	std::string GetAdapterDescription() const override { return Adapter; }

	void CountError(const char* Message)
	{
		++Stats.Errors;
		if (Stats.Errors <= 20)
		{
			UE_LOG(LogRender, Error, "GL: %s", Message);
		}
	}

	FGraphicsProgramRHIRef CreateGraphicsProgram(const std::string& Name, const std::string& VertexSource,
		const std::string& PixelSource, std::string& OutError) override
	{
		std::unique_ptr<FGLProgramObject> Object = BuildProgram(Name, VertexSource, PixelSource, OutError);
		if (!Object)
		{
			return nullptr;
		}
		auto Result = std::make_shared<FRHIGraphicsProgram>(Name, VertexSource, PixelSource);
		Result->Backend.Set(std::move(Object));
		return Result;
	}

	void BeginRenderPass(const FRHIRenderPassInfo& Info) override
	{
		FlushDeletes();
		++Stats.RenderPasses;
		BoundBlocks.clear();
		BoundResources.clear();
		Streams.clear();
		PassColor = Info.ColorTarget;
		if (Info.ColorTarget == nullptr)
		{
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			return;
		}
		FGLTextureObject* Color = GetTexture(Info.ColorTarget);
		FGLTextureObject* Depth = Info.DepthTarget ? GetTexture(Info.DepthTarget) : nullptr;
		if (Color->Framebuffer == 0)
		{
			glCreateFramebuffers(1, &Color->Framebuffer);
		}
		glNamedFramebufferTexture(Color->Framebuffer, GL_COLOR_ATTACHMENT0, Color->Name, 0);
		glNamedFramebufferTexture(Color->Framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, Depth ? Depth->Name : 0, 0);
		const GLenum Status = glCheckNamedFramebufferStatus(Color->Framebuffer, GL_FRAMEBUFFER);
		if (Status != GL_FRAMEBUFFER_COMPLETE)
		{
			CountError("incomplete framebuffer");
		}
		glBindFramebuffer(GL_FRAMEBUFFER, Color->Framebuffer);
		if (Info.ColorTarget->IsSRGB())
		{
			glEnable(GL_FRAMEBUFFER_SRGB);
		}
		else
		{
			glDisable(GL_FRAMEBUFFER_SRGB);
		}
		const FIntPoint Size = Info.ColorTarget->GetSizeXY();
		glViewport(0, 0, Size.X, Size.Y);
		glDisable(GL_SCISSOR_TEST);
		if (Info.bClearColor)
		{
			glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
			const GLfloat Clear[4] = {Info.ClearColor.R, Info.ClearColor.G, Info.ClearColor.B, Info.ClearColor.A};
			glClearNamedFramebufferfv(Color->Framebuffer, GL_COLOR, 0, Clear);
		}
		if (Info.bClearDepth && Depth)
		{
			glDepthMask(GL_TRUE);
			glClearNamedFramebufferfi(Color->Framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
		}
	}

	void EndRenderPass() override
	{
		PassColor = nullptr;
		glBindVertexArray(0);
		glUseProgram(0);
	}

	void SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY) override
	{
		glViewport(MinX, MinY, std::max(MaxX - MinX, 0), std::max(MaxY - MinY, 0));
	}

	void SetGraphicsPipelineState(const FGraphicsPipelineState& State) override
	{
		Pipeline = State;
		FGLProgramObject* Program = State.Program ? GetProgram(State.Program) : nullptr;
		glUseProgram(Program ? Program->Name : 0);
		CurrentVertexArray = State.VertexDeclaration ? GetVertexArray(State.VertexDeclaration) : nullptr;
		glBindVertexArray(CurrentVertexArray ? CurrentVertexArray->Name : EmptyVertexArray);
		// Everything is drawn flipped vertically (image row 0 at texture row 0), so the engine's front faces,
		// counter-clockwise on an upward screen, arrive clockwise.
		glFrontFace(GL_CW);
		switch (State.CullMode)
		{
		case ERasterizerCullMode::CM_None:
			glDisable(GL_CULL_FACE);
			break;
		case ERasterizerCullMode::CM_CW:
			glEnable(GL_CULL_FACE);
			glCullFace(GL_BACK);
			break;
		case ERasterizerCullMode::CM_CCW:
			glEnable(GL_CULL_FACE);
			glCullFace(GL_FRONT);
			break;
		}
		if (State.bDepthTest)
		{
			glEnable(GL_DEPTH_TEST);
			glDepthFunc(GL_LEQUAL);
		}
		else
		{
			glDisable(GL_DEPTH_TEST);
		}
		glDepthMask(State.bDepthWrite ? GL_TRUE : GL_FALSE);
		switch (State.BlendMode)
		{
		case EBlendModeRHI::Opaque:
			glDisable(GL_BLEND);
			break;
		case EBlendModeRHI::AlphaBlend:
			glEnable(GL_BLEND);
			glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
			break;
		case EBlendModeRHI::Additive:
			glEnable(GL_BLEND);
			glBlendFunc(GL_ONE, GL_ONE);
			break;
		}
		glPolygonMode(GL_FRONT_AND_BACK, State.bWireframe ? GL_LINE : GL_FILL);
	}

	void SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset) override { Streams[StreamIndex] = {Buffer, Offset}; }

	void SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer) override
	{
		if (UniformBuffer->GetLayout())
		{
			BoundBlocks[UniformBuffer->GetLayout()->GetShaderVariableName()] = UniformBuffer;
		}
	}

	void SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter, ESamplerAddress Address) override
	{
		if (Name)
		{
			FBoundResource& Entry = BoundResources[Name];
			Entry = FBoundResource();
			Entry.Texture = Texture;
			Entry.Filter = Filter;
			Entry.Address = Address;
		}
	}

	void SetShaderResourceView(const char* Name, FRHIShaderResourceView* View) override
	{
		if (Name)
		{
			FBoundResource& Entry = BoundResources[Name];
			Entry = FBoundResource();
			Entry.View = View;
		}
	}

	void DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
		uint32 NumInstances) override
	{
		if (!PrepareDraw())
		{
			return;
		}
		FGLBufferObject* Indices = GetBuffer(IndexBuffer);
		const bool b16Bit = IndexBuffer->GetStride() == 2;
		const uint32 IndexBytes = b16Bit ? 2 : 4;
		const uint32 NumIndices = NumPrimitives * GetVerticesPerPrimitive();
		if ((static_cast<uint64>(FirstIndex) + NumIndices) * IndexBytes > IndexBuffer->GetSize())
		{
			CountError("index range past the end of the index buffer");
			return;
		}
		glVertexArrayElementBuffer(CurrentVertexArray ? CurrentVertexArray->Name : EmptyVertexArray, Indices->Name);
		glDrawElementsInstancedBaseVertex(GetPrimitiveMode(), static_cast<GLsizei>(NumIndices), b16Bit ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
			reinterpret_cast<const void*>(static_cast<uintptr_t>(FirstIndex) * IndexBytes), static_cast<GLsizei>(NumInstances),
			BaseVertexIndex);
		++Stats.DrawCalls;
		Stats.Primitives += static_cast<uint64>(NumPrimitives) * NumInstances;
	}

	void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances) override
	{
		if (!PrepareDraw())
		{
			return;
		}
		glDrawArraysInstanced(GetPrimitiveMode(), static_cast<GLint>(BaseVertexIndex), static_cast<GLsizei>(NumPrimitives * GetVerticesPerPrimitive()),
			static_cast<GLsizei>(NumInstances));
		++Stats.DrawCalls;
		Stats.Primitives += static_cast<uint64>(NumPrimitives) * NumInstances;
	}

	bool ReadSurfaceData(FRHITexture* Texture, std::vector<FColor>& OutData) override
	{
		if (Texture == nullptr || Texture->GetDesc().SizeX <= 0 || Texture->GetDesc().SizeY <= 0)
		{
			return false;
		}
		const FGLTextureFormat Format = GetTextureFormat(Texture->GetFormat(), Texture->IsSRGB());
		if (Format.InternalFormat == 0 || Texture->GetFormat() == EPixelFormat::PF_DepthStencil)
		{
			return false;
		}
		FGLTextureObject* Object = GetTexture(Texture);
		const uint64 Bytes = static_cast<uint64>(Texture->GetDesc().SizeX) * Texture->GetDesc().SizeY * GetPixelFormatBytes(Texture->GetFormat());
		std::vector<uint8> Pixels(Bytes);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTextureImage(Object->Name, 0, Format.Format, Format.Type, static_cast<GLsizei>(Bytes), Pixels.data());
		return RHIPixelUtils::DecodeToColors(Texture->GetFormat(), Pixels, Texture->GetDesc().SizeX, Texture->GetDesc().SizeY, OutData);
	}

	void PresentToWindow(FRHITexture* Texture) override
	{
		if (Window == nullptr || Texture == nullptr)
		{
			return;
		}
		FGLTextureObject* Object = GetTexture(Texture);
		if (Object->Framebuffer == 0)
		{
			glCreateFramebuffers(1, &Object->Framebuffer);
			glNamedFramebufferTexture(Object->Framebuffer, GL_COLOR_ATTACHMENT0, Object->Name, 0);
		}
		const FIntPoint Source = Texture->GetSizeXY();
		const FIntPoint Target = Window->GetFramebufferSize();
		glDisable(GL_FRAMEBUFFER_SRGB);
		glDisable(GL_SCISSOR_TEST);
		// The texture holds the image top row first; the window's framebuffer starts at the bottom.
		glBlitNamedFramebuffer(Object->Framebuffer, 0, 0, 0, Source.X, Source.Y, 0, Target.Y, Target.X, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		glfwSwapBuffers(static_cast<GLFWwindow*>(Window->GetNativeHandle()));
	}

	bool HasWindow() const override { return Window != nullptr; }
	bool IsWindowOpen() const override { return Window != nullptr && !Window->ShouldClose(); }
	void Finish() override { glFinish(); }

private:
	struct FStreamBinding
	{
		FRHIBuffer* Buffer = nullptr;
		uint32 Offset = 0;
	};

	struct FBoundResource
	{
		FRHITexture* Texture = nullptr;
		FRHIShaderResourceView* View = nullptr;
		FRHIUnorderedAccessView* UAV = nullptr;
		ESamplerFilter Filter = ESamplerFilter::SF_Bilinear;
		ESamplerAddress Address = ESamplerAddress::AM_Wrap;
	};

	static constexpr GLsizeiptr NullBufferBytes = 65536;

	bool InitEGL(bool bDebug, std::string& OutError)
	{
		const char* ClientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
		if (ClientExtensions && std::strstr(ClientExtensions, "EGL_MESA_platform_surfaceless"))
		{
			Display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
		}
		if (Display == EGL_NO_DISPLAY)
		{
			Display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
		}
		EGLint Major = 0;
		EGLint Minor = 0;
		if (Display == EGL_NO_DISPLAY || !eglInitialize(Display, &Major, &Minor))
		{
			OutError = "no EGL display";
			Display = EGL_NO_DISPLAY;
			return false;
		}
		if (!eglBindAPI(EGL_OPENGL_API))
		{
			OutError = "EGL has no desktop OpenGL";
			return false;
		}
		const EGLint Attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
			EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_CONTEXT_OPENGL_DEBUG, bDebug ? EGL_TRUE : EGL_FALSE, EGL_NONE};
		Context = eglCreateContext(Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, Attributes);
		if (Context == EGL_NO_CONTEXT)
		{
			OutError = "no OpenGL 4.5 core context (EGL error " + std::to_string(eglGetError()) + ")";
			return false;
		}
		if (!eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context))
		{
			OutError = "the OpenGL context cannot be made current without a surface";
			return false;
		}
		return true;
	}

	std::unique_ptr<FGLProgramObject> BuildProgram(const std::string& Name, const std::string& VertexSource,
		const std::string& PixelSource, std::string& OutError)
	{
		GLuint Vertex = CompileShader(GL_VERTEX_SHADER, VertexSource, OutError);
		if (Vertex == 0)
		{
			OutError = Name + " (vertex): " + OutError;
			return nullptr;
		}
		GLuint Pixel = CompileShader(GL_FRAGMENT_SHADER, PixelSource, OutError);
		if (Pixel == 0)
		{
			glDeleteShader(Vertex);
			OutError = Name + " (pixel): " + OutError;
			return nullptr;
		}
		const GLuint Program = glCreateProgram();
		glAttachShader(Program, Vertex);
		glAttachShader(Program, Pixel);
		glLinkProgram(Program);
		glDeleteShader(Vertex);
		glDeleteShader(Pixel);
		GLint Linked = GL_FALSE;
		glGetProgramiv(Program, GL_LINK_STATUS, &Linked);
		if (Linked != GL_TRUE)
		{
			OutError = Name + " (link): " + GetProgramLog(Program);
			glDeleteProgram(Program);
			return nullptr;
		}
		auto Object = std::make_unique<FGLProgramObject>();
		Object->Name = Program;
		Object->Generation = Generation;
		Reflect(*Object);
		++Stats.ProgramsCompiled;
		return Object;
	}

	GLuint CompileShader(GLenum Stage, const std::string& Source, std::string& OutError)
	{
		const GLuint Shader = glCreateShader(Stage);
		const char* Text = Source.c_str();
		const GLint Length = static_cast<GLint>(Source.size());
		glShaderSource(Shader, 1, &Text, &Length);
		glCompileShader(Shader);
		GLint Compiled = GL_FALSE;
		glGetShaderiv(Shader, GL_COMPILE_STATUS, &Compiled);
		if (Compiled != GL_TRUE)
		{
			OutError = GetShaderLog(Shader);
			glDeleteShader(Shader);
			return 0;
		}
		return Shader;
	}

	void Reflect(FGLProgramObject& Object)
	{
		GLint NumBlocks = 0;
		glGetProgramiv(Object.Name, GL_ACTIVE_UNIFORM_BLOCKS, &NumBlocks);
		for (GLint Block = 0; Block < NumBlocks; ++Block)
		{
			char Name[256] = {};
			glGetActiveUniformBlockName(Object.Name, static_cast<GLuint>(Block), sizeof(Name), nullptr, Name);
			glUniformBlockBinding(Object.Name, static_cast<GLuint>(Block), static_cast<GLuint>(Block));
			Object.Blocks.emplace_back(Name, static_cast<GLuint>(Block));
		}
		GLint NumUniforms = 0;
		glGetProgramiv(Object.Name, GL_ACTIVE_UNIFORMS, &NumUniforms);
		GLint NextTextureUnit = 0;
		GLint NextImageUnit = 0;
		for (GLint Uniform = 0; Uniform < NumUniforms; ++Uniform)
		{
			char Name[256] = {};
			GLint Size = 0;
			GLenum Type = 0;
			glGetActiveUniform(Object.Name, static_cast<GLuint>(Uniform), sizeof(Name), nullptr, &Size, &Type, Name);
			bool bImage = false;
			if (!IsSamplerType(Type, bImage))
			{
				continue;
			}
			FGLProgramResource Resource;
			Resource.Name = Name;
			Resource.Location = glGetUniformLocation(Object.Name, Name);
			Resource.Type = Type;
			Resource.bImage = bImage;
			Resource.Unit = bImage ? NextImageUnit++ : NextTextureUnit++;
			glProgramUniform1i(Object.Name, Resource.Location, Resource.Unit);
			Object.Resources.push_back(std::move(Resource));
		}
	}

	void FlushDeletes()
	{
		std::vector<FPendingDelete> Items;
		{
			FDeleteQueue& Queue = GetDeleteQueue();
			std::lock_guard<std::mutex> Lock(Queue.Mutex);
			Items.swap(Queue.Items);
		}
		for (const FPendingDelete& Item : Items)
		{
			if (Item.Generation != Generation)
			{
				continue;
			}
			switch (Item.Kind)
			{
			case EGLObjectKind::Buffer: glDeleteBuffers(1, &Item.Name); break;
			case EGLObjectKind::Texture: glDeleteTextures(1, &Item.Name); break;
			case EGLObjectKind::VertexArray: glDeleteVertexArrays(1, &Item.Name); break;
			case EGLObjectKind::Program: glDeleteProgram(Item.Name); break;
			case EGLObjectKind::Framebuffer: glDeleteFramebuffers(1, &Item.Name); break;
			}
		}
	}

	FGLBufferObject* GetBuffer(FRHIBuffer* Buffer)
	{
		FGLBufferObject* Object = Buffer->Backend.GetAs<FGLBufferObject>();
		if (Object == nullptr || Object->Generation != Generation)
		{
			auto Created = std::make_unique<FGLBufferObject>();
			Created->Generation = Generation;
			glCreateBuffers(1, &Created->Name);
			Created->AllocatedBytes = std::max<uint64>(Buffer->GetSize(), 16);
			glNamedBufferData(Created->Name, static_cast<GLsizeiptr>(Created->AllocatedBytes), nullptr, GL_DYNAMIC_DRAW);
			Object = Created.get();
			Buffer->Backend.Set(std::move(Created));
		}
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

	FGLViewObject* GetView(const FRHIBufferView* View, bool bForImage)
	{
		FRHIBuffer* Buffer = View->GetMutableBuffer();
		if (Buffer == nullptr)
		{
			return nullptr;
		}
		FGLBufferObject* BufferObject = GetBuffer(Buffer);
		FGLViewObject* Object = View->Backend.GetAs<FGLViewObject>();
		if (Object == nullptr || Object->Generation != Generation || Object->BufferName != BufferObject->Name)
		{
			const GLenum InternalFormat = GetBufferViewInternalFormat(View->GetFormat());
			if (InternalFormat == 0)
			{
				return nullptr;
			}
			auto Created = std::make_unique<FGLViewObject>();
			Created->Generation = Generation;
			Created->BufferName = BufferObject->Name;
			Created->InternalFormat = InternalFormat;
			glCreateTextures(GL_TEXTURE_BUFFER, 1, &Created->Texture);
			glTextureBuffer(Created->Texture, InternalFormat, BufferObject->Name);
			Object = Created.get();
			View->Backend.Set(std::move(Created));
		}
		return Object;
	}

	FGLTextureObject* GetTexture(FRHITexture* Texture)
	{
		FGLTextureObject* Object = Texture->Backend.GetAs<FGLTextureObject>();
		const FRHITextureDesc& Desc = Texture->GetDesc();
		if (Object == nullptr || Object->Generation != Generation)
		{
			const FGLTextureFormat Format = GetTextureFormat(Desc.Format, Texture->IsSRGB());
			auto Created = std::make_unique<FGLTextureObject>();
			Created->Generation = Generation;
			Created->InternalFormat = Format.InternalFormat;
			glCreateTextures(GL_TEXTURE_2D, 1, &Created->Name);
			if (Format.InternalFormat != 0)
			{
				glTextureStorage2D(Created->Name, 1, Format.InternalFormat, std::max(Desc.SizeX, 1), std::max(Desc.SizeY, 1));
			}
			else
			{
				CountError("texture of a format without a GL equivalent");
			}
			Object = Created.get();
			Texture->Backend.Set(std::move(Created));
		}
		if (Object->Revision != Texture->GetRevision())
		{
			const std::vector<uint8>& Pixels = Texture->GetCPUData();
			const FGLTextureFormat Format = GetTextureFormat(Desc.Format, Texture->IsSRGB());
			const uint64 Expected = static_cast<uint64>(Desc.SizeX) * Desc.SizeY * GetPixelFormatBytes(Desc.Format);
			if (!Pixels.empty() && Pixels.size() == Expected && Format.InternalFormat != 0 && Desc.Format != EPixelFormat::PF_DepthStencil)
			{
				glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
				glTextureSubImage2D(Object->Name, 0, 0, 0, Desc.SizeX, Desc.SizeY, Format.Format, Format.Type, Pixels.data());
			}
			Object->Revision = Texture->GetRevision();
		}
		return Object;
	}

	FGLProgramObject* GetProgram(FRHIGraphicsProgram* Program)
	{
		FGLProgramObject* Object = Program->Backend.GetAs<FGLProgramObject>();
		if (Object == nullptr || Object->Generation != Generation)
		{
			// A program made for an earlier context (or by another backend) is built again for this one.
			std::string Error;
			std::unique_ptr<FGLProgramObject> Rebuilt = BuildProgram(Program->GetName(), Program->GetVertexSource(), Program->GetPixelSource(), Error);
			if (!Rebuilt)
			{
				CountError(Error.c_str());
				Program->Backend.Reset();
				return nullptr;
			}
			Object = Rebuilt.get();
			Program->Backend.Set(std::move(Rebuilt));
		}
		return Object;
	}

	FGLVertexArrayObject* GetVertexArray(FRHIVertexDeclaration* Declaration)
	{
		FGLVertexArrayObject* Object = Declaration->Backend.GetAs<FGLVertexArrayObject>();
		if (Object == nullptr || Object->Generation != Generation)
		{
			auto Created = std::make_unique<FGLVertexArrayObject>();
			Created->Generation = Generation;
			glCreateVertexArrays(1, &Created->Name);
			for (const FVertexElement& Element : Declaration->GetElements())
			{
				const FGLAttribFormat Format = GetAttribFormat(Element.Type);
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
					glVertexArrayAttribFormat(Created->Name, Element.AttributeIndex, Format.Size, Format.Type, Format.bNormalized, Element.Offset);
				}
				glVertexArrayAttribBinding(Created->Name, Element.AttributeIndex, Element.StreamIndex);
				glVertexArrayBindingDivisor(Created->Name, Element.StreamIndex, Element.bUseInstanceIndex ? 1 : 0);
				Created->StreamStrides.emplace(Element.StreamIndex, static_cast<GLsizei>(Element.Stride));
			}
			Object = Created.get();
			Declaration->Backend.Set(std::move(Created));
		}
		return Object;
	}

	GLuint GetSampler(ESamplerFilter Filter, ESamplerAddress Address)
	{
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

	uint32 GetVerticesPerPrimitive() const { return Pipeline.PrimitiveType == EPrimitiveType::PT_LineList ? 2 : 3; }
	GLenum GetPrimitiveMode() const { return Pipeline.PrimitiveType == EPrimitiveType::PT_LineList ? GL_LINES : GL_TRIANGLES; }

	// The resource a program's sampler or image of this name reads: a single binding of that name, else the
	// member of a bound block whose "<Block>_<Member>" it is.
	bool FindResource(const std::string& Name, FBoundResource& Out) const
	{
		auto Found = BoundResources.find(Name);
		if (Found != BoundResources.end())
		{
			Out = Found->second;
			return true;
		}
		for (const auto& [BlockName, Block] : BoundBlocks)
		{
			if (Name.size() <= BlockName.size() + 1 || Name.compare(0, BlockName.size(), BlockName) != 0 || Name[BlockName.size()] != '_')
			{
				continue;
			}
			const char* Member = Name.c_str() + BlockName.size() + 1;
			for (const FShaderParameterResourceMember& Resource : Block->GetLayout()->GetResourceMembers())
			{
				if (std::strcmp(Resource.Name, Member) != 0)
				{
					continue;
				}
				Out = FBoundResource();
				void* Pointer = Block->GetResourceAt(Resource.Offset);
				switch (Resource.Kind)
				{
				case EShaderParameterResourceKind::SRV: Out.View = static_cast<FRHIShaderResourceView*>(Pointer); break;
				case EShaderParameterResourceKind::UAV: Out.UAV = static_cast<FRHIUnorderedAccessView*>(Pointer); break;
				case EShaderParameterResourceKind::Texture: Out.Texture = static_cast<FRHITexture*>(Pointer); break;
				}
				return true;
			}
		}
		return false;
	}

	bool PrepareDraw()
	{
		FGLProgramObject* Program = Pipeline.Program ? GetProgram(Pipeline.Program) : nullptr;
		if (Program == nullptr)
		{
			return false;
		}
		glUseProgram(Program->Name);
		const GLuint VertexArray = CurrentVertexArray ? CurrentVertexArray->Name : EmptyVertexArray;
		glBindVertexArray(VertexArray);
		if (CurrentVertexArray)
		{
			for (const auto& [Stream, Stride] : CurrentVertexArray->StreamStrides)
			{
				auto Found = Streams.find(Stream);
				FRHIBuffer* Buffer = Found != Streams.end() ? Found->second.Buffer : nullptr;
				if (Buffer && Buffer->GetSize() > 0)
				{
					glVertexArrayVertexBuffer(VertexArray, Stream, GetBuffer(Buffer)->Name, Found->second.Offset, Stride);
				}
				else
				{
					glVertexArrayVertexBuffer(VertexArray, Stream, ZeroBuffer, 0, 0);
				}
			}
		}
		for (const auto& [BlockName, Binding] : Program->Blocks)
		{
			auto Found = BoundBlocks.find(BlockName);
			if (Found == BoundBlocks.end())
			{
				glBindBufferRange(GL_UNIFORM_BUFFER, Binding, ZeroBuffer, 0, NullBufferBytes);
				continue;
			}
			glBindBufferBase(GL_UNIFORM_BUFFER, Binding, GetUniformBuffer(Found->second));
		}
		for (const FGLProgramResource& Resource : Program->Resources)
		{
			FBoundResource Bound;
			const bool bFound = FindResource(Resource.Name, Bound);
			if (Resource.bImage)
			{
				FRHIBufferView* View = Bound.UAV ? static_cast<FRHIBufferView*>(Bound.UAV) : static_cast<FRHIBufferView*>(Bound.View);
				FGLViewObject* Object = bFound && View ? GetView(View, true) : nullptr;
				if (Object)
				{
					glBindImageTexture(static_cast<GLuint>(Resource.Unit), Object->Texture, 0, GL_FALSE, 0, GL_READ_WRITE, Object->InternalFormat);
				}
				continue;
			}
			if (Resource.Type == GL_SAMPLER_2D || Resource.Type == GL_SAMPLER_2D_SHADOW)
			{
				FGLTextureObject* Texture = bFound && Bound.Texture ? GetTexture(Bound.Texture) : nullptr;
				glBindTextureUnit(static_cast<GLuint>(Resource.Unit), Texture ? Texture->Name : WhiteTexture);
				glBindSampler(static_cast<GLuint>(Resource.Unit), GetSampler(Bound.Filter, Bound.Address));
				continue;
			}
			FRHIBufferView* View = Bound.View ? static_cast<FRHIBufferView*>(Bound.View) : static_cast<FRHIBufferView*>(Bound.UAV);
			FGLViewObject* Object = bFound && View ? GetView(View, false) : nullptr;
			if (Object == nullptr)
			{
				Object = GetView(GetPlaceholderBufferSRV(), false);
			}
			glBindTextureUnit(static_cast<GLuint>(Resource.Unit), Object ? Object->Texture : 0);
			glBindSampler(static_cast<GLuint>(Resource.Unit), 0);
		}
		return true;
	}

	GLuint GetUniformBuffer(const FRHIUniformBuffer* UniformBuffer)
	{
		FGLUniformBufferObject* Object = UniformBuffer->Backend.GetAs<FGLUniformBufferObject>();
		if (Object == nullptr || Object->Generation != Generation)
		{
			auto Created = std::make_unique<FGLUniformBufferObject>();
			Created->Generation = Generation;
			glCreateBuffers(1, &Created->Name);
			// Blocks are uploaded whole, padded so a shader block a little larger than the C++ one reads zeros.
			std::vector<uint8> Bytes(static_cast<size_t>(UniformBuffer->GetSize()) + 256, 0);
			std::memcpy(Bytes.data(), UniformBuffer->GetContents(), UniformBuffer->GetSize());
			glNamedBufferData(Created->Name, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data(), GL_STATIC_DRAW);
			Object = Created.get();
			UniformBuffer->Backend.Set(std::move(Created));
		}
		return Object->Name;
	}

	FRHIWindow* Window = nullptr;
	EGLDisplay Display = EGL_NO_DISPLAY;
	EGLContext Context = EGL_NO_CONTEXT;
	uint32 Generation = 0;
	std::string Adapter;
	GLuint EmptyVertexArray = 0;
	GLuint ZeroBuffer = 0;
	GLuint WhiteTexture = 0;
	std::unordered_map<int32, GLuint> Samplers;

	FGraphicsPipelineState Pipeline;
	FGLVertexArrayObject* CurrentVertexArray = nullptr;
	FRHITexture* PassColor = nullptr;
	std::map<uint32, FStreamBinding> Streams;
	std::map<std::string, const FRHIUniformBuffer*> BoundBlocks;
	std::map<std::string, FBoundResource> BoundResources;
};

void GLAPIENTRY OnDebugMessage(GLenum Source, GLenum Type, GLuint Id, GLenum Severity, GLsizei Length, const GLchar* Message, const void* User)
{
	if (Type == GL_DEBUG_TYPE_ERROR && User)
	{
		const_cast<FOpenGLDynamicRHI*>(static_cast<const FOpenGLDynamicRHI*>(User))->CountError(Message);
	}
}
} // namespace

FDynamicRHI* CreateOpenGLDynamicRHI(const FRHIInitOptions& Options, std::string& OutError)
{
	auto RHI = std::make_unique<FOpenGLDynamicRHI>();
	if (!RHI->Init(Options, OutError))
	{
		return nullptr;
	}
	GOpenGLRHI = RHI.get();
	return RHI.release();
}

// ---- Window ----

namespace
{
std::mutex GGlfwMutex;
int32 GGlfwUsers = 0; // guarded by GGlfwMutex
bool bGlfwInitialized = false; // guarded by GGlfwMutex

void OnGlfwError(int Code, const char* Description)
{
	UE_LOG(LogRender, Warning, "GLFW error %d: %s", Code, Description);
}
} // namespace

std::unique_ptr<FRHIWindow> FRHIWindow::Create(int32 Width, int32 Height, const std::string& Title, std::string& OutError)
{
	std::lock_guard<std::mutex> Lock(GGlfwMutex);
	if (!bGlfwInitialized)
	{
		glfwSetErrorCallback(&OnGlfwError);
		if (!glfwInit())
		{
			OutError = "GLFW cannot start (no display?)";
			return nullptr;
		}
		bGlfwInitialized = true;
	}
	glfwDefaultWindowHints();
	glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
	glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
	glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
	glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
	glfwWindowHint(GLFW_DEPTH_BITS, 0);
	GLFWwindow* Handle = glfwCreateWindow(std::max(Width, 1), std::max(Height, 1), Title.c_str(), nullptr, nullptr);
	if (Handle == nullptr)
	{
		OutError = "no window with an OpenGL 4.5 core context";
		return nullptr;
	}
	++GGlfwUsers;
	std::unique_ptr<FRHIWindow> Window(new FRHIWindow());
	Window->Handle = Handle;
	return Window;
}

FRHIWindow::~FRHIWindow()
{
	std::lock_guard<std::mutex> Lock(GGlfwMutex);
	glfwDestroyWindow(static_cast<GLFWwindow*>(Handle));
	// GLFW stays initialised once a window was made (see the EGL display above); its X connection closes at exit.
	--GGlfwUsers;
}

void FRHIWindow::PollEvents()
{
	glfwPollEvents();
}

bool FRHIWindow::ShouldClose() const
{
	return glfwWindowShouldClose(static_cast<GLFWwindow*>(Handle)) != 0;
}

FIntPoint FRHIWindow::GetFramebufferSize() const
{
	int Width = 0;
	int Height = 0;
	glfwGetFramebufferSize(static_cast<GLFWwindow*>(Handle), &Width, &Height);
	return FIntPoint(Width, Height);
}
