// Where the OpenGL backend's context comes from: an EGL surfaceless context (headless, Mesa's llvmpipe) or a GLFW
// window's. FOpenGLContext makes one at start-up and drops it last; all of it runs on the thread that called RHIInit.
#pragma once

class FRHIWindow;

class FOpenGLPlatform
{
public:
	virtual ~FOpenGLPlatform() = default;

	// The window whose framebuffer PresentToWindow shows; null for a surfaceless context.
	virtual FRHIWindow* GetWindow() const { return nullptr; }
	// Shows the window's framebuffer; nothing without a window.
	virtual void SwapBuffers() {}
};
