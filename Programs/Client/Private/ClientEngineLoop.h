// The client's engine loop: pre-init (log level, config, console variables, modules), init (engine, game
// instance with every game-instance subsystem, the Game world with its subsystems, player controller and
// pawn, the subsystems' PostSubsystemInit wiring), the frame loop with the scripted session, and the ordered
// exit. Made once by main on the game thread.
//
// Flags read here: --frames N, --seconds S (engine seconds), --fixed-step S (every frame advances a fake clock
// by S, so runs are deterministic), --max-fps N (pacing in real time; default 60, or 1/S with --fixed-step;
// 0 runs unpaced), --summary PATH, --cvar name=value (repeatable; an unknown name ends pre-init),
// --log-level LEVEL (a level or "Category=Level,..."). Every other flag is left to the steps. Main has checked
// the command line against the flag registry before the loop is made.
//
// Exit: the session's steps stop, actors end play and the world subsystems deinitialise, then the game-instance
// subsystems (reverse creation order; each stops and joins its own loops), then the task system is waited for
// until idle, pending game-thread tasks are dropped, and only then are the objects destroyed and the modules
// shut down. The summary is written last.
#pragma once

#include "ClientFlags.h"
#include "ClientSession.h"

#include "CoreMinimal.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class APawn;
class APlayerController;
class FFakeClock;
class UEngine;
class UGameInstance;
class UWorld;

class FClientEngineLoop
{
public:
	// Process exit codes.
	static constexpr int32 ExitSuccess = 0;
	static constexpr int32 ExitStepsFailed = 1;
	static constexpr int32 ExitBadCommandLine = 2;
	static constexpr int32 ExitSummaryNotWritten = 3;

	explicit FClientEngineLoop(FClientFlags InFlags);
	~FClientEngineLoop();
	FClientEngineLoop(const FClientEngineLoop&) = delete;
	FClientEngineLoop& operator=(const FClientEngineLoop&) = delete;

	// PreInit, Init, the frames, Exit; returns the process exit code.
	int32 Run();

	bool PreInit();
	bool Init();
	// One frame; false when the session should end (ExitReason says why).
	bool Tick();
	int32 Exit();

	// Set from a signal handler (only an atomic store happens there).
	static void RequestExit();

	const std::string& GetExitReason() const { return ExitReason; }
	uint64 GetFrames() const { return Frames; }

private:
	bool ParseFlags();
	void WireSubsystems();
	float NextDeltaSeconds();
	void PaceFrame();
	bool WriteSummary(bool bTasksIdle, int32 DroppedGameThreadTasks);

	FClientFlags Flags;
	std::unique_ptr<FClientSession> Session;
	std::unique_ptr<FFakeClock> FakeClock;

	UEngine* Engine = nullptr;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	APlayerController* PlayerController = nullptr;
	APawn* Pawn = nullptr;

	std::optional<uint64> FrameLimit;
	std::optional<double> SecondsLimit;
	std::optional<double> FixedStep;
	double MaxFps = 60.0;
	std::string SummaryPath;

	uint64 Frames = 0;
	double EngineSeconds = 0.0;
	double LastClockSeconds = 0.0;
	double RealStartSeconds = 0.0;
	double NextFrameRealSeconds = 0.0;
	std::string ExitReason;
	bool bInitialized = false;

	static std::atomic<bool> bExitRequested;
};
