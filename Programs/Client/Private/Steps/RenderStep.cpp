// The "render" step: draws the game world every frame from the player's view point, from the start of the session
// to its end, and writes the screenshot. Runs alongside every other step.
//
// Flags: --screenshot PATH (written at the end of the session, or after frame --screenshot-frame N), --window (a
// desktop window instead of headless rendering), --width W, --height H (the picture, default 640 x 360),
// --null-rhi (no GPU: nothing is drawn, draws are only counted), --thumbnail-sheet PATH (the voxel thumbnails the
// session renders, side by side).
// Summary: ok, frames, drawCalls and triangles (of the last frame), msPerFrame {game, render}, backend, the
// screenshot's path once written, and thumbnails {requested, rendered, empty}. A thumbnail that shows no cube fails
// the step.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Render/ClientRenderer.h"
#include "Render/ClientThumbnails.h"

#include "Camera/PlayerCameraManager.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "RHIDefinitions.h"

#include <memory>
#include <optional>

namespace
{
class FRenderStep final : public FClientStep
{
public:
	std::string GetName() const override { return "render"; }
	// The second player draws nothing.
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags); }
	bool RunsInParallel() const override { return true; }
	double GetTimeoutSeconds() const override { return 0.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		const FClientFlags& Flags = *Context.Flags;
		FClientRenderSettings Settings;
		Settings.bWindow = Flags.GetBool("window");
		Settings.bNullRHI = Flags.GetBool("null-rhi");
		if (const std::optional<int64> Width = Flags.GetInt("width"))
		{
			Settings.Width = static_cast<int32>(std::clamp<int64>(*Width, 16, 8192));
		}
		if (const std::optional<int64> Height = Flags.GetInt("height"))
		{
			Settings.Height = static_cast<int32>(std::clamp<int64>(*Height, 16, 8192));
		}
		ScreenshotPath = Flags.GetString("screenshot");
		if (Flags.Has("screenshot-frame"))
		{
			const std::optional<int64> Frame = Flags.GetInt("screenshot-frame");
			if (!Frame || *Frame < 0)
			{
				Context.Error = "--screenshot-frame needs a frame number";
				return EClientStepStatus::Failed;
			}
			ScreenshotFrame = static_cast<uint64>(*Frame);
		}
		if (ScreenshotFrame && ScreenshotPath.empty())
		{
			Context.Error = "--screenshot-frame needs --screenshot PATH";
			return EClientStepStatus::Failed;
		}
		if (!Renderer.Start(Settings, Context.World, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetStringField("backend", LexToString(Renderer.GetBackend()));
		Context.Figures->SetNumberField("width", static_cast<int64>(Settings.Width));
		Context.Figures->SetNumberField("height", static_cast<int64>(Settings.Height));
		if (!ScreenshotPath.empty() && Renderer.GetBackend() == ERHIBackend::Null)
		{
			Context.Error = "a screenshot was asked for, but only the Null backend is available";
			return EClientStepStatus::Failed;
		}
		ThumbnailSheetPath = Flags.GetString("thumbnail-sheet");
		bCheckThumbnails = Renderer.GetBackend() != ERHIBackend::Null;
		if (!Thumbnails.Start(Context.World, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		DrawFrame(Context);
		if (ScreenshotFrame && !bScreenshotWritten && Context.SessionFrames >= *ScreenshotFrame)
		{
			if (!TakeScreenshot(Context))
			{
				return EClientStepStatus::Failed;
			}
		}
		Record(Context);
		if (bCheckThumbnails && !Thumbnails.IsHealthy())
		{
			Context.Error = "a voxel thumbnail shows no cube";
			return EClientStepStatus::Failed;
		}
		if (Renderer.WasWindowClosed())
		{
			Context.Error = "the window was closed";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		bool bOk = Renderer.IsRunning();
		if (bOk && !ScreenshotPath.empty() && !bScreenshotWritten)
		{
			// The last picture is the world as the session left it.
			DrawFrame(Context);
			bOk = TakeScreenshot(Context);
		}
		if (bOk && !ThumbnailSheetPath.empty())
		{
			std::string Error;
			if (!Thumbnails.WriteSheet(ThumbnailSheetPath, Error))
			{
				Context.Error = "thumbnail sheet: " + Error;
				bOk = false;
			}
		}
		bOk = bOk && (!bCheckThumbnails || Thumbnails.IsHealthy());
		Record(Context);
		Renderer.Stop();
		return bOk && Renderer.GetFramesRendered() > 0 ? EClientStepStatus::Succeeded : EClientStepStatus::Failed;
	}

private:
	void DrawFrame(FClientStepContext& Context)
	{
		FVector Location = FVector::ZeroVector;
		FRotator Rotation = FRotator::ZeroRotator;
		float FOV = 90.0f;
		if (APlayerController* Controller = Context.PlayerController)
		{
			Controller->GetPlayerViewPoint(Location, Rotation);
			if (Controller->PlayerCameraManager)
			{
				FOV = Controller->PlayerCameraManager->GetFOVAngle();
			}
		}
		Renderer.RenderFrame(Location, Rotation, FOV, Context.World ? Context.World->GetTimeSeconds() : 0.0);
	}

	bool TakeScreenshot(FClientStepContext& Context)
	{
		std::string Error;
		if (!Renderer.WriteScreenshot(ScreenshotPath, Error))
		{
			Context.Error = "screenshot: " + Error;
			return false;
		}
		bScreenshotWritten = true;
		Context.Figures->SetStringField("screenshot", ScreenshotPath);
		Context.Figures->SetNumberField("screenshotFrame", Context.SessionFrames);
		return true;
	}

	void Record(FClientStepContext& Context)
	{
		const FRenderStats Last = Renderer.GetLastFrameStats();
		Context.Figures->SetNumberField("frames", Renderer.GetFramesRendered());
		Context.Figures->SetNumberField("drawCalls", Last.DrawCalls);
		Context.Figures->SetNumberField("triangles", Last.Triangles);
		Context.Figures->SetNumberField("visiblePrimitives", Last.VisiblePrimitives);
		auto Milliseconds = std::make_shared<FJsonObject>();
		Milliseconds->SetNumberField("game", Renderer.GetGameMillisecondsPerFrame());
		Milliseconds->SetNumberField("render", Renderer.GetRenderMillisecondsPerFrame());
		Context.Figures->SetObjectField("msPerFrame", Milliseconds);
		Thumbnails.Record(*Context.Figures);
	}

	FClientRenderer Renderer;
	FClientThumbnails Thumbnails;
	std::string ThumbnailSheetPath;
	bool bCheckThumbnails = false;
	std::string ScreenshotPath;
	std::optional<uint64> ScreenshotFrame;
	bool bScreenshotWritten = false;
};
} // namespace

// Before the wiring (10), so the scene exists before the content spawns anything.
REGISTER_CLIENT_STEP(FRenderStep, 5)
