// A desktop window (GLFW, on X11) whose OpenGL context the RHI renders with. Created, polled and destroyed on the
// main thread, as GLFW requires; its context is made current by RHIInit on the thread that runs render commands.
// GLFW is initialised once per process, on the display ($DISPLAY) of the first window.
#pragma once

#include "CoreMinimal.h"

#include <memory>
#include <string>

class FRHIWindow
{
public:
	// Null and OutError filled when there is no display or no 4.5 core context.
	static std::unique_ptr<FRHIWindow> Create(int32 Width, int32 Height, const std::string& Title, std::string& OutError);
	~FRHIWindow();
	FRHIWindow(const FRHIWindow&) = delete;
	FRHIWindow& operator=(const FRHIWindow&) = delete;

	// Handles input and window events; once a frame on the main thread.
	void PollEvents();
	// The user asked to close it.
	bool ShouldClose() const;
	FIntPoint GetFramebufferSize() const;
	// The GLFWwindow (for the backend).
	void* GetNativeHandle() const { return Handle; }

private:
	FRHIWindow() = default;
	void* Handle = nullptr;
};
