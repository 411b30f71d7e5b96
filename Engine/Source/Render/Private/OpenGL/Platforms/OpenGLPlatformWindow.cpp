/*
 * Holds a GLFW window's OpenGL context current between construction and destruction, and presents
 * that window's back buffer on request.
 */
#include "OpenGL/Platforms/OpenGLPlatformWindow.h"

#include "RHIWindow.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

FOpenGLPlatformWindow::FOpenGLPlatformWindow(FRHIWindow& InWindow) : Window(InWindow)
{
	glfwMakeContextCurrent(static_cast<GLFWwindow*>(Window.GetNativeHandle()));
	glfwSwapInterval(0);
}

FOpenGLPlatformWindow::~FOpenGLPlatformWindow()
{
	// This detaches whatever context is current on the calling thread.
	glfwMakeContextCurrent(nullptr);
}

void FOpenGLPlatformWindow::SwapBuffers()
{
	glfwSwapBuffers(static_cast<GLFWwindow*>(Window.GetNativeHandle()));
}
