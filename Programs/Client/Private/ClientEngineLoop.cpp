/*
 * Drives one client session from parsed flags to a process exit code. Run calls PreInit, Init,
 * Tick until it returns false, then Exit. A failed PreInit returns at once because it has already
 * undone its own start-up, whereas a failed Init still goes through Exit, which therefore tests
 * for objects that were never made. Simulation time comes from FPlatformTime or the fixed step,
 * while pacing and the summary's real duration use a separate steady clock. ExitReason carries the
 * cause of the end from Tick or Init into the session, the log, the summary and the exit code.
 */
#include "ClientEngineLoop.h"

#include "Async/TaskGraphInterfaces.h"
#include "EngineMinimal.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformTime.h"
#include "HeapTrimmer.h"
#include "JsonMinimal.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Tasks/Task.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

DEFINE_LOG_CATEGORY_STATIC(LogClient, Log, All);

// The names registered here must match the strings that ParseFlags and PreInit look up.
REGISTER_CLIENT_FLAG(Frames, "frames", EClientFlagValue::Count, "N", "end the session after N frames (\"frameLimit\")")
REGISTER_CLIENT_FLAG(Seconds, "seconds", EClientFlagValue::Seconds, "S", "end the session after S engine seconds (\"timeLimit\")")
REGISTER_CLIENT_FLAG(FixedStep, "fixed-step", EClientFlagValue::Seconds, "S",
	"advance a fake clock by S seconds every frame (deterministic runs; above 0, at most 10)")
REGISTER_CLIENT_FLAG(MaxFps, "max-fps", EClientFlagValue::Number, "N", "pace frames to N per real second (default 60; 0: unpaced)")
REGISTER_CLIENT_FLAG(Summary, "summary", EClientFlagValue::String, "PATH", "write the session's JSON summary to PATH")
REGISTER_CLIENT_FLAG_REPEATABLE(Cvar, "cvar", EClientFlagValue::String, "NAME=VALUE", "set a console variable before start-up")
REGISTER_CLIENT_FLAG(LogLevel, "log-level", EClientFlagValue::String, "LEVEL",
	"log verbosity: a level (Error, Warning, Display, Log, Verbose) or Category=Level,...")

std::atomic<bool> FClientEngineLoop::bExitRequested{false};

namespace
{
// A steady clock cannot jump when the system time is changed, so frame pacing keeps its rhythm.
double RealNowSeconds()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A long stall (a debugger, a swapped-out machine) must not turn into one giant simulation step.
constexpr double MaxRealDeltaSeconds = 0.5;
// How long the exit waits for background tasks to end before it gives up on them.
constexpr double TaskIdleTimeoutSeconds = 10.0;
} // namespace

FClientEngineLoop::FClientEngineLoop(FClientFlags InFlags) : Flags(std::move(InFlags)) {}

// Defined here because the header only forward-declares FFakeClock, and unique_ptr needs the
// complete type to delete it.
FClientEngineLoop::~FClientEngineLoop() = default;

void FClientEngineLoop::RequestExit()
{
	// Tick reads this at the start of a frame, so a frame already running is completed first.
	bExitRequested.store(true);
}

int32 FClientEngineLoop::Run()
{
	if (!PreInit())
	{
		return ExitBadCommandLine;
	}
	if (!Init())
	{
		// Set before Exit, which would otherwise fill an empty reason with "completed".
		ExitReason = "initFailed";
		Exit();
		// Exit's own code is dropped: a failed Init gives ExitStepsFailed even if the summary
		// could not be written either.
		return ExitStepsFailed;
	}
	while (Tick())
	{
	}
	return Exit();
}

// Copies the flags into the loop's settings. A bad value does not stop the parsing, so one run
// reports every complaint; an absent flag leaves its default in place.
bool FClientEngineLoop::ParseFlags()
{
	bool bOk = true;
	auto Complain = [&bOk](const std::string& Text) {
		std::fprintf(stderr, "BramblewoodvaleClient: %s\n", Text.c_str());
		bOk = false;
	};
	if (Flags.Has("frames"))
	{
		const std::optional<int64> Value = Flags.GetInt("frames");
		// 0 is allowed and runs no frame, since Tick tests the limit before it does any work.
		if (!Value || *Value < 0)
		{
			Complain("--frames needs a whole number of frames, 0 or more");
		}
		else
		{
			FrameLimit = static_cast<uint64>(*Value);
		}
	}
	if (Flags.Has("seconds"))
	{
		const std::optional<double> Value = Flags.GetDouble("seconds");
		if (!Value || *Value < 0.0)
		{
			Complain("--seconds needs a number of seconds, 0 or more");
		}
		else
		{
			SecondsLimit = *Value;
		}
	}
	if (Flags.Has("fixed-step"))
	{
		const std::optional<double> Value = Flags.GetDouble("fixed-step");
		// Zero must be refused because the step is divided into 1 below.
		if (!Value || !(*Value > 0.0) || *Value > 10.0)
		{
			Complain("--fixed-step needs a step in seconds above 0 and at most 10");
		}
		else
		{
			FixedStep = *Value;
			// Paces engine time at about real speed: a step of 0.02 gives 50 frames a second. The
			// --max-fps block comes later so that an explicit rate replaces this one.
			MaxFps = 1.0 / *Value;
		}
	}
	if (Flags.Has("max-fps"))
	{
		const std::optional<double> Value = Flags.GetDouble("max-fps");
		if (!Value || *Value < 0.0)
		{
			Complain("--max-fps needs a rate, 0 (unpaced) or more");
		}
		else
		{
			MaxFps = *Value;
		}
	}
	if (Flags.Has("summary"))
	{
		SummaryPath = Flags.GetString("summary");
		if (SummaryPath.empty())
		{
			Complain("--summary needs a path");
		}
	}
	if (Flags.Has("log-level"))
	{
		// The levels take effect during parsing, before the modules start.
		if (!FLogging::ApplyLogLevels(Flags.GetString("log-level")))
		{
			Complain("--log-level needs a level (Error, Warning, Display, Log, Verbose, ...) or Category=Level entries");
		}
	}
	for (const std::string& Cvar : Flags.GetAll("cvar"))
	{
		// An empty value passes ("name="), an empty name does not ("=1").
		if (Cvar.find('=') == std::string::npos || Cvar.front() == '=')
		{
			Complain("--cvar needs name=value, got '" + Cvar + "'");
		}
	}
	return bOk;
}

bool FClientEngineLoop::PreInit()
{
	if (!ParseFlags())
	{
		return false;
	}
	if (FixedStep)
	{
		FakeClock = std::make_unique<FFakeClock>();
	}
	FTaskGraphInterface::Get().AttachToGameThread();
	FConfigCacheIni::Get().InitializeConfigSystem();

	// Variables a module registers as it starts get their values once the modules are up.
	auto CvarName = [](const std::string& Cvar) {
		std::string Name = Cvar.substr(0, Cvar.find('='));
		Name.erase(0, Name.find_first_not_of(" \t"));
		// For an all-blank name find_last_not_of returns npos, and npos + 1 wraps to 0, so the
		// name ends up empty. " a.b =1" gives "a.b".
		Name.erase(Name.find_last_not_of(" \t") + 1);
		return Name;
	};
	std::vector<std::string> Pending;
	for (const std::string& Cvar : Flags.GetAll("cvar"))
	{
		// A variable that exists already is set now, so module start-up code can read the new
		// value; the others wait in Pending.
		if (IConsoleManager::Get().FindConsoleVariable(CvarName(Cvar)) == nullptr)
		{
			Pending.push_back(Cvar);
		}
		else
		{
			IConsoleManager::Get().SetFromNameValue(Cvar, ECVF_SetByCommandline);
		}
	}
	FModuleManager::Get().StartupAllModules();
	// Every module has registered its variables by now: a name still unknown is a typo, not a late registration.
	for (const std::string& Cvar : Pending)
	{
		if (IConsoleManager::Get().FindConsoleVariable(CvarName(Cvar)) == nullptr)
		{
			std::fprintf(stderr, "BramblewoodvaleClient: --cvar names an unknown console variable '%s'\n", CvarName(Cvar).c_str());
			// Run does not call Exit after a failed PreInit, so the started modules are shut down
			// here, in the same order as in Exit.
			FModuleManager::Get().ShutdownAllModules();
			FCoreDelegates::OnExit.Broadcast();
			return false;
		}
		IConsoleManager::Get().SetFromNameValue(Cvar, ECVF_SetByCommandline);
	}
	UE_LOG(LogClient, Log, "Pre-init done: %d module(s)", static_cast<int32>(FModuleManager::Get().GetLoadedModuleNames().size()));
	return true;
}

// Builds the objects from the outside in: engine, game instance, world, player, session. Each is
// stored in its member as soon as it is made, so that after an early return Exit can release what
// exists.
bool FClientEngineLoop::Init()
{
	Engine = NewObject<UEngine>(nullptr, "GameEngine");
	GEngine = Engine;
	GameInstance = NewObject<UGameInstance>(Engine, "GameInstance");
	// Linked before both Init calls, so code running in them can reach the game instance through
	// the engine.
	Engine->GameInstance = GameInstance;
	GameInstance->Init();
	Engine->Init();

	World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "GameWorld");
	if (World == nullptr)
	{
		UE_LOG(LogClient, Error, "The game world could not be made");
		return false;
	}
	Engine->AddWorld(World);
	PlayerController = World->SpawnActor<APlayerController>();
	Pawn = World->SpawnActor<ACharacter>(FVector::ZeroVector, FRotator::ZeroRotator);
	if (PlayerController == nullptr || Pawn == nullptr)
	{
		UE_LOG(LogClient, Error, "The player could not be spawned");
		return false;
	}
	// Possession comes before BeginPlay, so play starts with the pawn already under its
	// controller.
	PlayerController->Possess(Pawn);
	World->BeginPlay();
	WireSubsystems();

	// Made last, once everything in the context exists. After an earlier failure Session stays
	// null, which Exit and WriteSummary allow for.
	Session = std::make_unique<FClientSession>();
	FClientStepContext Context;
	Context.Engine = Engine;
	Context.GameInstance = GameInstance;
	Context.World = World;
	Context.PlayerController = PlayerController;
	Context.Pawn = Pawn;
	Context.Flags = &Flags;
	Session->Begin(Context);

	// The clocks are read at the very end, so time spent on start-up counts neither in the first
	// delta nor in the pacing.
	LastClockSeconds = FPlatformTime::Seconds();
	RealStartSeconds = RealNowSeconds();
	NextFrameRealSeconds = RealStartSeconds;
	bInitialized = true;
	return true;
}

void FClientEngineLoop::WireSubsystems()
{
	int32 Wired = 0;
	// Iterates over a copy, so a PostSubsystemInit that adds a subsystem cannot invalidate the
	// loop; one added that way is not visited by it.
	for (USubsystem* Subsystem : std::vector<USubsystem*>(GameInstance->GetAllSubsystems()))
	{
		if (ISubsystemInitializable* Initializable = Cast<ISubsystemInitializable>(Subsystem))
		{
			Initializable->PostSubsystemInit();
			++Wired;
		}
	}
	for (USubsystem* Subsystem : std::vector<USubsystem*>(World->GetAllSubsystems()))
	{
		if (ISubsystemInitializable* Initializable = Cast<ISubsystemInitializable>(Subsystem))
		{
			Initializable->PostSubsystemInit();
			++Wired;
		}
	}
	UE_LOG(LogClient, Log, "PostSubsystemInit called on %d subsystem(s)", Wired);
}

// With a fake clock the step itself is returned rather than a measured difference, so each frame
// gets the identical delta. Otherwise the delta is measured and clamped: after a 3 s stall it is
// 0.5, and the other 2.5 s are dropped because LastClockSeconds still moves to Now. A clock that
// went backwards gives 0.
float FClientEngineLoop::NextDeltaSeconds()
{
	if (FakeClock)
	{
		FakeClock->Advance(*FixedStep);
		LastClockSeconds = FPlatformTime::Seconds();
		return static_cast<float>(*FixedStep);
	}
	const double Now = FPlatformTime::Seconds();
	const double Delta = std::clamp(Now - LastClockSeconds, 0.0, MaxRealDeltaSeconds);
	LastClockSeconds = Now;
	return static_cast<float>(Delta);
}

// Sleeps until a deadline that advances by one period per frame, so a slightly late frame is made
// up by shorter sleeps. At 50 frames a second the period is 20 ms: with a deadline of 100 ms,
// arriving at 110 keeps the schedule and the next deadline is 120, while arriving at 130 moves the
// schedule to 130.
void FClientEngineLoop::PaceFrame()
{
	if (!(MaxFps > 0.0))
	{
		return;
	}
	const double Period = 1.0 / MaxFps;
	NextFrameRealSeconds += Period;
	const double Now = RealNowSeconds();
	if (NextFrameRealSeconds > Now)
	{
		std::this_thread::sleep_for(std::chrono::duration<double>(NextFrameRealSeconds - Now));
	}
	else if (Now - NextFrameRealSeconds > Period)
	{
		// Fell behind by more than a frame: start counting again instead of running frames back to back.
		NextFrameRealSeconds = Now;
	}
}

// The stop conditions are tested before the frame, so --frames 3 runs at most three. If several
// hold at once, the first one tested gives the reason.
bool FClientEngineLoop::Tick()
{
	if (bExitRequested.load())
	{
		ExitReason = "signal";
		return false;
	}
	if (FrameLimit && Frames >= *FrameLimit)
	{
		ExitReason = "frameLimit";
		return false;
	}
	// Engine time can pass the limit by part of a frame: with steps of 0.4 and a limit of 1, the
	// third frame ends at 1.2.
	if (SecondsLimit && EngineSeconds >= *SecondsLimit)
	{
		ExitReason = "timeLimit";
		return false;
	}

	const float Delta = NextDeltaSeconds();
	Engine->BeginFrame();
	Engine->TickWorlds(Delta);
	// Runs after the worlds, so the session's steps see the state this frame produced.
	Session->Tick(Delta);
	Engine->EndFrame();
	ProcessPendingFinishDestroy();
	FHeapTrimmer::Get().Tick();
	++Frames;
	// The fixed step is summed in double so 100 steps of 0.01 make 1 s, not 0.99999.
	EngineSeconds += FixedStep ? *FixedStep : static_cast<double>(Delta);

	// Tested after the frame is counted, so a session that finishes on its last permitted frame
	// reports its own result and not "frameLimit".
	if (Session->IsFinished())
	{
		ExitReason = Session->HasFailed() ? "stepFailed:" + Session->GetFailedStep() : "completed";
		return false;
	}
	PaceFrame();
	return true;
}

int32 FClientEngineLoop::Exit()
{
	if (Session)
	{
		// The session ends first, while the world and the player it was given still exist.
		Session->End(ExitReason.empty() ? std::string("completed") : ExitReason);
	}
	if (Engine)
	{
		Engine->PreExit();
	}
	// Play ends and every Deinitialize runs (world first, then the game instance's, each in reverse order) while
	// all objects still exist; each subsystem stops and joins its own loops there.
	if (World)
	{
		Engine->RemoveWorld(World);
		World->CleanupWorld(EEndPlayReason::Quit);
	}
	if (GameInstance)
	{
		GameInstance->Shutdown();
	}
	// Must precede the destruction below, since a running task may still use the objects. On a
	// timeout the shut-down goes on regardless.
	const bool bTasksIdle = UE::Tasks::WaitUntilIdle(TaskIdleTimeoutSeconds);
	if (!bTasksIdle)
	{
		UE_LOG(LogClient, Warning, "Background tasks were still running %.0f s after shut-down began", TaskIdleTimeoutSeconds);
	}
	// Discarded after the wait, because tasks that were finishing could still queue work for the
	// game thread.
	const int32 Dropped = FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
	if (World)
	{
		World->DestroyWorld(EEndPlayReason::Quit);
		World = nullptr;
	}
	PlayerController = nullptr;
	Pawn = nullptr;
	if (Engine)
	{
		// The game instance is an inner object of the engine.
		Engine->ConditionalBeginDestroy();
		Engine = nullptr;
		GameInstance = nullptr;
	}
	GEngine = nullptr;
	FModuleManager::Get().ShutdownAllModules();
	FCoreDelegates::OnExit.Broadcast();
	ProcessPendingFinishDestroy(true);

	if (ExitReason.empty())
	{
		ExitReason = "completed";
	}
	// A signal or a limit is no failure in itself; the steps' results decide.
	const bool bAllOk = Session && Session->AllSucceeded() && ExitReason != "initFailed";
	UE_LOG(LogClient, Display, "Session ended after %llu frame(s): %s", static_cast<unsigned long long>(Frames), ExitReason);
	// A missing summary outranks the steps' result in the exit code.
	if (!WriteSummary(bTasksIdle, Dropped))
	{
		return ExitSummaryNotWritten;
	}
	return bAllOk ? ExitSuccess : ExitStepsFailed;
}

bool FClientEngineLoop::WriteSummary(bool bTasksIdle, int32 DroppedGameThreadTasks)
{
	if (SummaryPath.empty())
	{
		return true;
	}
	auto Summary = std::make_shared<FJsonObject>();
	Summary->SetNumberField("frames", Frames);
	Summary->SetStringField("exitReason", ExitReason);
	Summary->SetNumberField("engineSeconds", EngineSeconds);
	Summary->SetNumberField("realSeconds", RealNowSeconds() - RealStartSeconds);
	Summary->SetBoolField("tasksIdleAtExit", bTasksIdle);
	Summary->SetNumberField("droppedGameThreadTasks", DroppedGameThreadTasks);
	Summary->SetObjectField("steps", Session ? Session->BuildStepsJson() : std::make_shared<FJsonObject>());
	const std::string Text = FJsonSerializer::ToString(Summary) + "\n";
	// Written beside the target and renamed, so a reader never sees half a summary.
	const std::string Temporary = SummaryPath + ".tmp";
	// The rename is tried only if the save succeeded. Either failure removes the temporary file,
	// so no partial one is left beside the target.
	if (!FFileHelper::SaveStringToFile(Text, Temporary) || std::rename(Temporary.c_str(), SummaryPath.c_str()) != 0)
	{
		std::remove(Temporary.c_str());
		UE_LOG(LogClient, Error, "The summary could not be written to %s", SummaryPath);
		return false;
	}
	return true;
}
