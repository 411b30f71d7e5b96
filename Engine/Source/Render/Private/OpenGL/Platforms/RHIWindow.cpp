/*
 * Creates GLFW windows and wraps the native handle for event polling, close requests and size
 * queries. GLFW is started by the first Create that succeeds in doing so, and later calls reuse
 * it. Create and the destructor take the same mutex, which guards the library state they share.
 */
#include "RHIWindow.h"

#include "RenderLog.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <mutex>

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
		// GLFW accepts the callback before glfwInit, so a failed start is logged as well.
		glfwSetErrorCallback(&OnGlfwError);
		if (!glfwInit())
		{
			OutError = "GLFW cannot start (no display?)";
			return nullptr;
		}
		bGlfwInitialized = true;
	}
	// Hints persist between window creations, so earlier ones are cleared first.
	glfwDefaultWindowHints();
	glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
	glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
	glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
	glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
	glfwWindowHint(GLFW_DEPTH_BITS, 0);
	// GLFW rejects sizes below one: a 0 by 720 request becomes 1 by 720.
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
	// GLFW stays initialised once a window was made (as the EGL display does); its X connection closes at exit.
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
	// This is in pixels, which can differ from the window's size in screen coordinates.
	glfwGetFramebufferSize(static_cast<GLFWwindow*>(Handle), &Width, &Height);
	return FIntPoint(Width, Height);
}
