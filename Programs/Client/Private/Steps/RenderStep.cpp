// The "render" step: draws the game world every frame from the player's view point, from the start of the session
// to its end, and writes the screenshot. Runs alongside every other step.
//
// Flags: --screenshot PATH (written at the end of the session, or after frame --screenshot-frame N), --window (a
// desktop window instead of headless rendering), --width W, --height H (the picture, default 640 x 360),
// --null-rhi (no GPU: the step is not run at all), --thumbnail-sheet PATH (the voxel thumbnails the session
// renders, side by side). When OpenGL cannot start the client goes on with the Null backend and a warning, unless a
// screenshot needs real pixels: then the step fails at once with the reason.
// Summary: ok, frames, drawCalls and triangles (of the last frame), msPerFrame {game, render}, backend (and
// fallbackReason), pixelsDrawn (read back at the end), the screenshot's path once written, and thumbnails
// {requested, rendered, empty}. The step is ok only when OpenGL drew pixels that were read back and every requested
// thumbnail arrived showing its cube; a thumbnail that shows no cube fails it at once.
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

REGISTER_CLIENT_FLAG(Screenshot, "screenshot", EClientFlagValue::String, "PATH",
	"write a PNG of the world at the end of the session (needs the OpenGL back end)")
REGISTER_CLIENT_FLAG(ScreenshotFrame, "screenshot-frame", EClientFlagValue::Count, "N", "take the screenshot after frame N instead")
REGISTER_CLIENT_FLAG(Window, "window", EClientFlagValue::Switch, "", "draw into a desktop window instead of headless")
REGISTER_CLIENT_FLAG(Width, "width", EClientFlagValue::Count, "W", "picture width in pixels (default 640; 16 to 8192)")
REGISTER_CLIENT_FLAG(Height, "height", EClientFlagValue::Count, "H", "picture height in pixels (default 360; 16 to 8192)")
REGISTER_CLIENT_FLAG(NullRhi, "null-rhi", EClientFlagValue::Switch, "", "no GPU: draws are only counted, nothing is drawn")
REGISTER_CLIENT_FLAG(ThumbnailSheet, "thumbnail-sheet", EClientFlagValue::String, "PATH",
	"write the session's voxel thumbnails side by side as one PNG")

namespace
{
class FRenderStep final : public FClientStep
{
public:
	std::string GetName() const override { return "render"; }
	// The second player draws nothing.
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags) && !Flags.GetBool("null-rhi"); }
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
		Settings.bRequirePixels = !ScreenshotPath.empty();
		if (!Renderer.Start(Settings, Context.World, Context.Error))
		{
			if (Settings.bRequirePixels)
			{
				Context.Error = "--screenshot needs real pixels, but " + Context.Error;
			}
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetStringField("backend", LexToString(Renderer.GetBackend()));
		if (!Renderer.GetFallbackReason().empty())
		{
			Context.Figures->SetStringField("fallbackReason", Renderer.GetFallbackReason());
		}
		Context.Figures->SetNumberField("width", static_cast<int64>(Settings.Width));
		Context.Figures->SetNumberField("height", static_cast<int64>(Settings.Height));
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
		const bool bOk = Finish(Context);
		Record(Context);
		Renderer.Stop();
		return bOk ? EClientStepStatus::Succeeded : EClientStepStatus::Failed;
	}

private:
	// The end of the session: the last screenshot and the sheet, then whether real pixels were drawn and every
	// thumbnail arrived. False with Context.Error at the first thing missing.
	bool Finish(FClientStepContext& Context)
	{
		if (!Renderer.IsRunning() || Renderer.GetFramesRendered() == 0)
		{
			Context.Error = "no frame was rendered";
			return false;
		}
		if (Renderer.GetBackend() != ERHIBackend::OpenGL)
		{
			Context.Error = "nothing was drawn: " +
				(Renderer.GetFallbackReason().empty() ? std::string("the Null backend ran") : Renderer.GetFallbackReason());
			return false;
		}
		if (!ScreenshotPath.empty() && !bScreenshotWritten)
		{
			// The last picture is the world as the session left it.
			DrawFrame(Context);
			if (!TakeScreenshot(Context))
			{
				return false;
			}
		}
		if (!ThumbnailSheetPath.empty())
		{
			std::string Error;
			if (!Thumbnails.WriteSheet(ThumbnailSheetPath, Error))
			{
				Context.Error = "thumbnail sheet: " + Error;
				return false;
			}
		}
		std::string Error;
		const std::optional<int64> Drawn = Renderer.CountDrawnPixels(Error);
		if (!Drawn)
		{
			Context.Error = Error;
			return false;
		}
		Context.Figures->SetNumberField("pixelsDrawn", *Drawn);
		if (*Drawn == 0)
		{
			Context.Error = "the picture read back shows nothing but one colour";
			return false;
		}
		if (!Thumbnails.IsHealthy())
		{
			Context.Error = "a voxel thumbnail shows no cube";
			return false;
		}
		if (!Thumbnails.IsComplete())
		{
			Context.Error = "not every requested voxel thumbnail arrived";
			return false;
		}
		return true;
	}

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
