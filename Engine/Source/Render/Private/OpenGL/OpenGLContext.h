// The OpenGL backend's context and the state that lives as long as it: the platform it came from (EGL surfaceless
// or a window), its generation, the adapter string, the debug output that counts GL errors, and the default objects
// draws fall back to (an empty vertex array, a zero buffer, a white texture). Owned by FOpenGLDynamicRHI; every call
// on the thread that called RHIInit.
#pragma once

#include "DynamicRHI.h"
#include "OpenGL/Platforms/OpenGLPlatform.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>

class FOpenGLContext
{
public:
	// Bytes of the zero buffer, bound for uniform blocks and vertex streams nothing was bound to.
	static constexpr GLsizeiptr NullBufferBytes = 65536;

	// Errors and compiled programs are counted in Stats (the RHI's), which outlives the context.
	explicit FOpenGLContext(FRHIStats& InStats) : Stats(InStats) {}
	~FOpenGLContext();
	FOpenGLContext(const FOpenGLContext&) = delete;
	FOpenGLContext& operator=(const FOpenGLContext&) = delete;

	// Makes a context current (the window's when Options.Window is set, else an EGL surfaceless one) and sets up
	// its state; false and OutError when there is none or it has no GL 4.5. A failed start is then destroyed,
	// releasing only what it made.
	bool Init(const FRHIInitOptions& Options, std::string& OutError);

	// Counts a GL error and logs the first ones.
	void ReportError(const char* Message);
	FRHIStats& GetStats() { return Stats; }

	// Bumped for every context made in the process.
	uint32 GetGeneration() const { return Generation; }
	const std::string& GetAdapter() const { return Adapter; }
	FRHIWindow* GetWindow() const { return Platform ? Platform->GetWindow() : nullptr; }
	void SwapBuffers();

	GLuint GetEmptyVertexArray() const { return EmptyVertexArray; }
	GLuint GetZeroBuffer() const { return ZeroBuffer; }
	GLuint GetWhiteTexture() const { return WhiteTexture; }

private:
	FRHIStats& Stats;
	std::unique_ptr<FOpenGLPlatform> Platform;
	// Set once Platform made its context current; until then nothing here may call GL.
	bool bCurrent = false;
	uint32 Generation = 0;
	std::string Adapter;
	GLuint EmptyVertexArray = 0;
	GLuint ZeroBuffer = 0;
	GLuint WhiteTexture = 0;
};
