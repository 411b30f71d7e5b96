// Draws the game world for the client: owns the render thread, the RHI (OpenGL on EGL surfaceless, a GLFW window
// with --window, or the Null backend), the world's scene and the viewport target, renders one frame per call from
// the player's view point with at most one frame in flight, and writes screenshots. Game thread only (it drives
// the render thread through commands).
#pragma once

#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include "RendererModule.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class FRenderCommandFence;
class FRHIWindow;
class FScene;
class FTextureRenderTargetResource;
class UWorld;

struct FClientRenderSettings
{
	int32 Width = 640;
	int32 Height = 360;
	bool bWindow = false;
	bool bNullRHI = false;
	// Real pixels are needed (a screenshot): no fallback to the Null backend when OpenGL cannot start.
	bool bRequirePixels = false;
	FLinearColor SkyColor = FLinearColor(0.45f, 0.65f, 0.92f, 1.0f);
};

class FClientRenderer
{
public:
	FClientRenderer();
	~FClientRenderer();
	FClientRenderer(const FClientRenderer&) = delete;
	FClientRenderer& operator=(const FClientRenderer&) = delete;

	// Starts the render thread and the backend, and gives the world a scene. False (and OutError) when the
	// window or the GL context cannot be made; an OpenGL failure without a window falls back to the Null backend
	// with a warning (GetFallbackReason says why), unless the settings require real pixels.
	bool Start(const FClientRenderSettings& InSettings, UWorld* InWorld, std::string& OutError);
	// Renders the world from a view point (waits for the frame before the last to finish first).
	void RenderFrame(const FVector& ViewLocation, const FRotator& ViewRotation, float FOVDegrees, double WorldSeconds);
	// Waits for every queued frame, then writes the viewport as a PNG.
	bool WriteScreenshot(const std::string& Path, std::string& OutError);
	// Waits for every queued frame and reads the viewport back: the pixels unlike the picture's most common
	// colour (0 when nothing but the sky was drawn). Nullopt with OutError when nothing can be read back.
	std::optional<int64> CountDrawnPixels(std::string& OutError);
	// Waits for the frames, releases the RHI on the render thread, stops the thread, closes the window.
	void Stop();

	bool IsRunning() const { return bRunning; }
	ERHIBackend GetBackend() const { return Backend; }
	std::string GetAdapter() const { return Adapter; }
	// Why OpenGL did not start when the renderer fell back to the Null backend; empty otherwise.
	const std::string& GetFallbackReason() const { return FallbackReason; }
	// The user closed the window.
	bool WasWindowClosed() const;

	uint64 GetFramesRendered() const { return FramesRendered; }
	// Real milliseconds per frame: between frames on the game thread, inside the frame on the render thread.
	double GetGameMillisecondsPerFrame() const;
	double GetRenderMillisecondsPerFrame() const;
	FRenderStats GetLastFrameStats() const { return FRendererModule::Get().GetLastFrameStats(); }

private:
	FClientRenderSettings Settings;
	UWorld* World = nullptr;
	FScene* Scene = nullptr;
	std::unique_ptr<FRHIWindow> Window;
	std::shared_ptr<FTextureRenderTargetResource> Viewport;
	std::unique_ptr<FRenderCommandFence> PreviousFrame;
	ERHIBackend Backend = ERHIBackend::Null;
	std::string Adapter;
	std::string FallbackReason;
	bool bRunning = false;
	bool bStartedRenderThread = false;
	uint64 FramesRendered = 0;
	std::chrono::steady_clock::time_point FirstFrameAt;
	std::chrono::steady_clock::time_point LastFrameAt;
	// Written by the render thread as frames finish; read on the game thread at any time.
	struct FRenderThreadCounters
	{
		std::atomic<uint64> Nanoseconds{0};
		std::atomic<uint64> Frames{0};
		std::atomic<bool> bWindowClosed{false};
	};
	std::shared_ptr<FRenderThreadCounters> Counters;
};
