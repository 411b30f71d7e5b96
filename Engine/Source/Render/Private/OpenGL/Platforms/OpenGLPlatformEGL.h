// A 4.5 core context on an EGL surfaceless display (EGL_MESA_platform_surfaceless, else the default display), for
// headless rendering into framebuffer objects. Made and dropped by FOpenGLContext on the rendering thread.
#pragma once

#include "OpenGL/Platforms/OpenGLPlatform.h"

#include <epoxy/egl.h>

#include <string>

class FOpenGLPlatformEGL final : public FOpenGLPlatform
{
public:
	FOpenGLPlatformEGL() = default;
	~FOpenGLPlatformEGL() override;
	FOpenGLPlatformEGL(const FOpenGLPlatformEGL&) = delete;
	FOpenGLPlatformEGL& operator=(const FOpenGLPlatformEGL&) = delete;

	// Makes the context current on the calling thread; false and OutError when there is no display or no context.
	bool Init(bool bDebug, std::string& OutError);

private:
	EGLDisplay Display = EGL_NO_DISPLAY;
	EGLContext Context = EGL_NO_CONTEXT;
};
