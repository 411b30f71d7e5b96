/*
 * Brings up a desktop OpenGL context without any window or surface. Init goes from display to API
 * to context to current, each step needing the one before. If it fails midway, the members show
 * how far it got and the destructor releases just that.
 */
#include "OpenGL/Platforms/OpenGLPlatformEGL.h"

#include <cstring>

bool FOpenGLPlatformEGL::Init(bool bDebug, std::string& OutError)
{
	// Queried without a display, this lists client extensions; it returns null where EGL lacks
	// them.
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
		// Cleared so the destructor makes no calls on a display that was not initialised.
		Display = EGL_NO_DISPLAY;
		return false;
	}
	// eglCreateContext makes a context for the currently bound API, which is OpenGL ES by default.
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

FOpenGLPlatformEGL::~FOpenGLPlatformEGL()
{
	if (Display != EGL_NO_DISPLAY)
	{
		// Released first, because EGL postpones destroying a context that is still current.
		eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		if (Context != EGL_NO_CONTEXT)
		{
			eglDestroyContext(Display, Context);
		}
		// The display stays initialised for the life of the process: terminating it unloads the driver, whose
		// process-lifetime allocations would then look like leaks, and the next context would load it again.
	}
}
