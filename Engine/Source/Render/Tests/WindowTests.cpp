// The window mode: a GLFW window on a private Xvfb display, rendered into and presented. Skipped when Xvfb is not
// installed (failed instead under CI, which installs it); an installed Xvfb that does not start is a failure.

#include "RHIWindow.h"
#include "RenderTestHelpers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the server
// starts with the environment of the test process.
extern char** environ;

namespace
{
// An Xvfb server on the first free display from :90, stopped with the object.
class FScopedXvfb
{
public:
	// Tries one display after another until a server is up. Pid is set only for a server whose
	// socket has appeared, so Pid > 0 is what IsRunning reports, and DISPLAY is changed only after
	// that.
	FScopedXvfb()
	{
		const char* Candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
		std::string Binary;
		for (const char* Candidate : Candidates)
		{
			// There is no break, so the later path wins when both exist.
			if (std::filesystem::exists(Candidate))
			{
				Binary = Candidate;
			}
		}
		if (Binary.empty())
		{
			Problem = "Xvfb is not installed";
			bInstalled = false;
			return;
		}
		for (int32 Display = 90; Display < 140 && Pid <= 0; ++Display)
		{
			const std::string Socket = "/tmp/.X11-unix/X" + std::to_string(Display);
			const std::string Lock = "/tmp/.X" + std::to_string(Display) + "-lock";
			// Either file marks the display as taken. For display 90 these are /tmp/.X11-unix/X90
			// and /tmp/.X90-lock.
			if (std::filesystem::exists(Socket) || std::filesystem::exists(Lock))
			{
				continue;
			}
			const std::string Name = ":" + std::to_string(Display);
			const char* Args[] = {Binary.c_str(), Name.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
			pid_t Child = 0;
			if (posix_spawn(&Child, Binary.c_str(), nullptr, nullptr, const_cast<char**>(Args), environ) != 0)
			{
				continue;
			}
			// Ready once its socket exists; a server that exits (display taken meanwhile) is replaced by the next.
			const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (std::chrono::steady_clock::now() < Deadline)
			{
				int Status = 0;
				// WNOHANG makes waitpid return 0 while the server still runs. A match means that
				// it has exited and been reaped, and Child goes to 0 so that the kill below cannot
				// hit a pid that is no longer ours.
				if (waitpid(Child, &Status, WNOHANG) == Child)
				{
					Child = 0;
					break;
				}
				if (std::filesystem::exists(Socket))
				{
					Pid = Child;
					DisplayName = Name;
					break;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
			// Reached with a live Child only when the deadline passed without a socket. The server
			// is stopped and reaped before the next display is tried.
			if (Pid <= 0 && Child > 0)
			{
				kill(Child, SIGTERM);
				waitpid(Child, nullptr, 0);
			}
		}
		if (Pid <= 0)
		{
			Problem = "no Xvfb display could be started";
			return;
		}
		// The value is copied into a string before setenv, which may invalidate the pointer that
		// getenv returned.
		if (const char* Old = std::getenv("DISPLAY"))
		{
			OldDisplay = Old;
		}
		setenv("DISPLAY", DisplayName.c_str(), 1);
	}

	~FScopedXvfb()
	{
		if (Pid > 0)
		{
			kill(Pid, SIGTERM);
			waitpid(Pid, nullptr, 0);
		}
		if (OldDisplay)
		{
			setenv("DISPLAY", OldDisplay->c_str(), 1);
		}
		else
		{
			unsetenv("DISPLAY");
		}
	}

	bool IsRunning() const { return Pid > 0; }
	std::string Problem;
	// Stays true when a binary was found but no display came up, which lets the test tell a
	// failure from a skip.
	bool bInstalled = true;

private:
	pid_t Pid = 0;
	std::string DisplayName;
	std::optional<std::string> OldDisplay;
};
} // namespace

TEST(WindowTests, AWindowIsRenderedIntoAndPresented)
{
	// Declared first, so the server outlives the window and the RHI that depend on it.
	FScopedXvfb Xvfb;
	if (!Xvfb.IsRunning())
	{
		const char* CI = std::getenv("CI");
		// A CI variable that is set but empty counts as not running under CI.
		if (Xvfb.bInstalled || (CI && *CI))
		{
			FAIL() << Xvfb.Problem;
		}
		GTEST_SKIP() << Xvfb.Problem;
	}
	std::string Error;
	std::unique_ptr<FRHIWindow> Window = FRHIWindow::Create(96, 64, "RenderTests", Error);
	ASSERT_TRUE(Window) << Error;
	EXPECT_EQ(Window->GetFramebufferSize(), FIntPoint(96, 64));
	{
		// The RHI gets a plain pointer to the window, so this inner scope ends it before Window is
		// reset.
		FScopedRHI RHI(ERHIBackend::OpenGL, Window.get());
		ASSERT_TRUE(RHI.IsReady()) << RHI.GetError();
		EXPECT_TRUE(GDynamicRHI->HasWindow());
		EXPECT_TRUE(GDynamicRHI->IsWindowOpen());
		FRenderTestWorld World;
		UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(1000, 0, 0));
		AddVoxelBoxSection(*Chunk, 0, 1, FVector(400, 400, 400));
		Chunk->SetMaterial(0, MakeVoxelMaterial());
		World.Tick();
		auto Target = MakeTarget(64);
		for (int32 Frame = 0; Frame < 3; ++Frame)
		{
			RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0), FLinearColor(0, 0, 0, 1));
			GDynamicRHI->PresentToWindow(Target->GetRenderTargetTexture());
			Window->PollEvents();
		}
		// The chunk stands 1000 units along X from a view at the origin with no rotation, and the
		// colour given to RenderView is black, so a red value above 100 in the centre has to come
		// from the chunk.
		EXPECT_GT(CenterPixel(*Target).R, 100);
		EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u);
		EXPECT_FALSE(Window->ShouldClose());
	}
	Window.reset();
}
