/*
 * Draws the world into an offscreen viewport from the game thread. Start brings up the RHI, scene
 * and viewport, with a window if asked; RenderFrame then queues frames to the render thread, and
 * the screenshot and pixel count read the viewport back. Render commands either capture shared
 * pointers or are followed by a flush, so what they use outlives them. The counters are shared
 * with those commands in the same way.
 */
#include "Render/ClientRenderer.h"
#include "Render/HudOverlay.h"

#include "DynamicRHI.h"
#include "Engine/World.h"
#include "ImageWriter.h"
#include "RHIWindow.h"
#include "RenderCommands.h"
#include "RenderFence.h"
#include "RenderLog.h"
#include "Scene.h"
#include "SceneView.h"
#include "TextureResource.h"

#include <unordered_map>

namespace
{
double SecondsSince(std::chrono::steady_clock::time_point Start, std::chrono::steady_clock::time_point End)
{
	return std::chrono::duration<double>(End - Start).count();
}

bool InitRHIOnRenderThread(const FRHIInitOptions& Options, std::string& OutAdapter, std::string& OutError)
{
	bool bReady = false;
	// Capturing by reference is sound only because the flush below waits for the command; without
	// it the caller's strings and bReady could be gone when it runs.
	ENQUEUE_RENDER_COMMAND(InitRHI)
	([&Options, &bReady, &OutAdapter, &OutError](FRHICommandListImmediate&) {
		bReady = RHIInit(Options, OutError);
		OutAdapter = bReady ? GDynamicRHI->GetAdapterDescription() : std::string();
	});
	FlushRenderingCommands();
	return bReady;
}
} // namespace

FClientRenderer::FClientRenderer() : Counters(std::make_shared<FRenderThreadCounters>()) {}

FClientRenderer::~FClientRenderer()
{
	Stop();
}

bool FClientRenderer::Start(const FClientRenderSettings& InSettings, UWorld* InWorld, std::string& OutError)
{
	Settings = InSettings;
	// Out-of-range sizes are adjusted, not refused: 0 becomes 16 and 10000 becomes 8192.
	Settings.Width = std::clamp(Settings.Width, 16, 8192);
	Settings.Height = std::clamp(Settings.Height, 16, 8192);
	World = InWorld;
	if (World == nullptr)
	{
		OutError = "no world to draw";
		return false;
	}
	if (Settings.bWindow && !Settings.bNullRHI)
	{
		Window = FRHIWindow::Create(Settings.Width, Settings.Height, "Bramblewoodvale", OutError);
		if (!Window)
		{
			return false;
		}
	}
	// Remembered so that Stop ends the render thread only if this call started it.
	bStartedRenderThread = FRenderCommands::StartRenderingThread();

	FRHIInitOptions Options;
	Options.Backend = Settings.bNullRHI ? ERHIBackend::Null : ERHIBackend::OpenGL;
	Options.Window = Window.get();
	std::string StartError;
	bool bReady = InitRHIOnRenderThread(Options, Adapter, StartError);
	// Falling back to Null is allowed only when OpenGL failed, there is no window and the settings
	// do not require pixels. In the other cases the first error makes Start fail.
	if (!bReady && Options.Backend == ERHIBackend::OpenGL && !Window && !Settings.bRequirePixels)
	{
		FallbackReason = StartError;
		UE_LOG(LogRender, Warning, "%s; the client renders with the Null backend and draws no pixels", StartError);
		Options.Backend = ERHIBackend::Null;
		bReady = InitRHIOnRenderThread(Options, Adapter, StartError);
	}
	if (!bReady)
	{
		OutError = StartError.empty() ? std::string("the renderer could not start") : StartError;
		Stop();
		return false;
	}
	Backend = Options.Backend;
	Scene = FRendererModule::Get().AllocateScene(World);
	Viewport = std::make_shared<FTextureRenderTargetResource>("Viewport", Settings.Width, Settings.Height, EPixelFormat::PF_B8G8R8A8, true,
		Settings.SkyColor);
	// The command holds its own reference to the viewport, since it may run after this function
	// has returned.
	ENQUEUE_RENDER_COMMAND(InitViewport)([Target = Viewport](FRHICommandListImmediate& RHICmdList) { Target->InitResource(RHICmdList); });
	PreviousFrame = std::make_unique<FRenderCommandFence>();
	bRunning = true;
	UE_LOG(LogRender, Display, "Client renderer: %s %dx%d%s (%s)", LexToString(Backend), Settings.Width, Settings.Height,
		Window ? " in a window" : "", Adapter);
	return true;
}

void FClientRenderer::RenderFrame(const FVector& ViewLocation, const FRotator& ViewRotation, float FOVDegrees, double WorldSeconds)
{
	// Scene is a stored pointer that goes into the view family below, so the frame is skipped once
	// the world no longer reports a scene.
	if (!bRunning || FScene::FromWorld(World) == nullptr)
	{
		return;
	}
	// One frame in flight: the game thread may prepare frame N while the render thread draws N - 1, not more.
	PreviousFrame->Wait();
	const auto Now = std::chrono::steady_clock::now();
	if (FramesRendered == 0)
	{
		FirstFrameAt = Now;
	}
	LastFrameAt = Now;

	FSceneViewInitOptions Options;
	Options.ViewLocation = ViewLocation;
	Options.ViewRotation = ViewRotation;
	Options.FOV = FOVDegrees;
	Options.SizeX = Settings.Width;
	Options.SizeY = Settings.Height;
	Options.BackgroundColor = Settings.SkyColor;
	auto Family = std::make_unique<FSceneViewFamilyContext>();
	Family->Scene = Scene;
	Family->RenderTarget = Viewport.get();
	Family->RenderTargetKeepAlive = Viewport;
	Family->Time = WorldSeconds;
	Family->FrameNumber = static_cast<uint32>(FramesRendered);
	Family->AddView(std::make_unique<FSceneView>(Options));

	ENQUEUE_RENDER_COMMAND(BeginFrame)([](FRHICommandListImmediate&) { FRendererModule::Get().BeginFrame_RenderThread(); });
	// Shared ownership lets the queued command keep the family, and through RenderTargetKeepAlive
	// the viewport, after this function returns.
	std::shared_ptr<FSceneViewFamilyContext> Shared(std::move(Family));
	FRendererModule::Get().RefreshRenderingCaches();
	ENQUEUE_RENDER_COMMAND(RenderClientFrame)
	([Shared, Target = Viewport, Counters = Counters](FRHICommandListImmediate& RHICmdList) {
		const auto Start = std::chrono::steady_clock::now();
		FRendererModule::Get().RenderViewFamily_RenderThread(RHICmdList, *Shared);
		if (GDynamicRHI)
		{
			if (GDynamicRHI->HasWindow())
			{
				GDynamicRHI->PresentToWindow(Target->GetRenderTargetTexture());
				Counters->bWindowClosed = !GDynamicRHI->IsWindowOpen();
			}
			// The frame counts as drawn once the GPU has finished it.
			GDynamicRHI->Finish();
		}
		// Covers the drawing, the present and the wait for the GPU, but not BeginFrame or
		// EndFrame.
		const auto Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start);
		Counters->Nanoseconds += static_cast<uint64>(Elapsed.count());
		++Counters->Frames;
		FRendererModule::Get().EndFrame_RenderThread();
	});
	// Queued behind the draw command, so the Wait at the top of the next call lasts until this
	// frame is done.
	PreviousFrame->BeginFence();
	++FramesRendered;
	if (Window)
	{
		Window->PollEvents();
	}
}

bool FClientRenderer::WriteScreenshot(const std::string& Path, std::string& OutError)
{
	if (!bRunning || !Viewport)
	{
		OutError = "the renderer is not running";
		return false;
	}
	if (Backend == ERHIBackend::Null)
	{
		OutError = "the Null backend draws nothing to take a screenshot of";
		return false;
	}
	std::vector<FColor> Pixels;
	if (!Viewport->ReadPixels(Pixels))
	{
		OutError = "the viewport could not be read back";
		return false;
	}
	// Alpha left by the drawing would make parts of the PNG see-through.
	for (FColor& Pixel : Pixels)
	{
		Pixel.A = 255;
	}
	// The HUD goes onto this copy of the pixels, not into the viewport, so CountDrawnPixels does
	// not include it.
	FHudOverlay::Get().Draw(Pixels, Settings.Width, Settings.Height);
	if (!FImageWriter::SavePNG(Path, Settings.Width, Settings.Height, Pixels, &OutError))
	{
		return false;
	}
	UE_LOG(LogRender, Display, "Screenshot written to %s", Path);
	return true;
}

std::optional<int64> FClientRenderer::CountDrawnPixels(std::string& OutError)
{
	if (!bRunning || !Viewport || Backend == ERHIBackend::Null)
	{
		OutError = "no OpenGL viewport to read back";
		return std::nullopt;
	}
	// Lets the frames already queued finish before the viewport is read.
	FlushRenderingCommands();
	std::vector<FColor> Pixels;
	if (!Viewport->ReadPixels(Pixels) || Pixels.empty())
	{
		OutError = "the viewport could not be read back";
		return std::nullopt;
	}
	std::unordered_map<uint32, int64> Counts;
	int64 MostCommon = 0;
	for (const FColor& Pixel : Pixels)
	{
		FColor Opaque = Pixel;
		Opaque.A = 255;
		// The most frequent colour counts as background, whatever it is, and alpha is ignored.
		// With 100 pixels of which 70 share a colour the result is 30; a uniform image gives 0.
		MostCommon = std::max(MostCommon, ++Counts[Opaque.DWColor()]);
	}
	return static_cast<int64>(Pixels.size()) - MostCommon;
}

void FClientRenderer::Stop()
{
	// Either flag means there is render-side state to release. Both are false afterwards, so a
	// second call, such as the destructor's after an explicit Stop, skips this work.
	if (bStartedRenderThread || bRunning)
	{
		FlushRenderingCommands();
		ENQUEUE_RENDER_COMMAND(ReleaseClientRenderer)
		([Target = Viewport](FRHICommandListImmediate&) {
			// Null when Start failed before it made the viewport.
			if (Target)
			{
				Target->ReleaseResource();
			}
			FRendererModule::Get().ReleaseRenderResources_RenderThread();
			RHIExit();
		});
		// The release must have run before the render thread is stopped and the window, whose raw
		// pointer the RHI was given, is destroyed.
		FlushRenderingCommands();
	}
	if (bStartedRenderThread)
	{
		FRenderCommands::StopRenderingThread();
		bStartedRenderThread = false;
	}
	Viewport.reset();
	Window.reset();
	bRunning = false;
}

bool FClientRenderer::WasWindowClosed() const
{
	// The flag is set on the render thread after a present, so it can trail the window's own state
	// by a frame.
	return Window && (Window->ShouldClose() || Counters->bWindowClosed);
}

double FClientRenderer::GetGameMillisecondsPerFrame() const
{
	// Measured from frame start to frame start, so N frames span N - 1 intervals: 61 frames over
	// 1.2 seconds give 20 ms. It includes the wait for the render thread.
	return FramesRendered > 1 ? SecondsSince(FirstFrameAt, LastFrameAt) * 1000.0 / static_cast<double>(FramesRendered - 1) : 0.0;
}

double FClientRenderer::GetRenderMillisecondsPerFrame() const
{
	const uint64 Frames = Counters->Frames.load();
	// Nanoseconds to milliseconds, then the mean: 30,000,000 ns over 2 frames is 15 ms. Zero
	// before the first frame completes.
	return Frames > 0 ? static_cast<double>(Counters->Nanoseconds.load()) / 1e6 / static_cast<double>(Frames) : 0.0;
}
