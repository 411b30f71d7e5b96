#include "OpenGL/OpenGLContext.h"

#include "OpenGL/Platforms/OpenGLPlatformEGL.h"
#include "OpenGL/Platforms/OpenGLPlatformWindow.h"
#include "RenderLog.h"

#include <atomic>
#include <vector>

namespace
{
// Bumped for every context, so GL names kept in resources from an earlier context are never used or deleted in a
// later one.
std::atomic<uint32> GContextGeneration{0};

void GLAPIENTRY OnDebugMessage(GLenum Source, GLenum Type, GLuint Id, GLenum Severity, GLsizei Length, const GLchar* Message,
	const void* User)
{
	if (Type == GL_DEBUG_TYPE_ERROR && User)
	{
		const_cast<FOpenGLContext*>(static_cast<const FOpenGLContext*>(User))->ReportError(Message);
	}
}
} // namespace

bool FOpenGLContext::Init(const FRHIInitOptions& Options, std::string& OutError)
{
	if (Options.Window)
	{
		Platform = std::make_unique<FOpenGLPlatformWindow>(*Options.Window);
	}
	else
	{
		auto EGL = std::make_unique<FOpenGLPlatformEGL>();
		const bool bMade = EGL->Init(Options.bDebugContext, OutError);
		Platform = std::move(EGL);
		if (!bMade)
		{
			return false;
		}
	}
	bCurrent = true;
	if (epoxy_gl_version() < 45)
	{
		OutError = "OpenGL 4.5 is not available (found " + std::to_string(epoxy_gl_version()) + ")";
		return false;
	}
	Generation = ++GContextGeneration;
	Adapter = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + " " +
		reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + " " + reinterpret_cast<const char*>(glGetString(GL_VERSION));
	if (Options.bDebugContext || Options.Window)
	{
		glEnable(GL_DEBUG_OUTPUT);
		glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
		glDebugMessageCallback(&OnDebugMessage, this);
	}
	// Depth 0 at the near plane and 1 at the far one, as FSceneView's projection matrices produce.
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

FOpenGLContext::~FOpenGLContext()
{
	// A start that failed before a context was current leaves nothing to delete, and any GL call then would have
	// no context to go to.
	if (bCurrent)
	{
		if (EmptyVertexArray != 0)
		{
			glDeleteVertexArrays(1, &EmptyVertexArray);
		}
		if (ZeroBuffer != 0)
		{
			glDeleteBuffers(1, &ZeroBuffer);
		}
		if (WhiteTexture != 0)
		{
			glDeleteTextures(1, &WhiteTexture);
		}
		glFinish();
	}
	Platform.reset();
}

void FOpenGLContext::ReportError(const char* Message)
{
	++Stats.Errors;
	if (Stats.Errors <= 20)
	{
		UE_LOG(LogRender, Error, "GL: %s", Message);
	}
}

void FOpenGLContext::SwapBuffers()
{
	if (Platform)
	{
		Platform->SwapBuffers();
	}
}
