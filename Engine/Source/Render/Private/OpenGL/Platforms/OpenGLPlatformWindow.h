// The context of a GLFW window (see RHIWindow.h), made current on the rendering thread by FOpenGLContext, with
// swaps unsynchronised so frame timing is the loop's own. The window outlives it.
#pragma once

#include "OpenGL/Platforms/OpenGLPlatform.h"

class FOpenGLPlatformWindow final : public FOpenGLPlatform
{
public:
	// Makes the window's context current on the calling thread.
	explicit FOpenGLPlatformWindow(FRHIWindow& InWindow);
	~FOpenGLPlatformWindow() override;
	FOpenGLPlatformWindow(const FOpenGLPlatformWindow&) = delete;
	FOpenGLPlatformWindow& operator=(const FOpenGLPlatformWindow&) = delete;

	FRHIWindow* GetWindow() const override { return &Window; }
	void SwapBuffers() override;

private:
	FRHIWindow& Window;
};
