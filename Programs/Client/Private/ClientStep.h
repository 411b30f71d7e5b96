// The scripted session's unit of work. Each step is a class registered statically with an order number
// (REGISTER_CLIENT_STEP(FSignInStep, 100) in Steps/SignInStep.cpp); the session makes one object of every
// registered step at start-up and runs them on the game thread, once the engine, the game instance, the game
// world and the player exist and PostSubsystemInit has run.
//
// Running: steps start in ascending order (ties by name). A sequential step runs alone: Start, then Tick every
// frame until it reports Succeeded or Failed or its timeout (real seconds) passes; then the next one starts.
// A step whose RunsInParallel() is true is started when its turn comes and the session moves on at once; it is
// ticked every frame alongside the later steps until it finishes by itself or the session ends, when Stop is
// called and its result counts (Stop's default: Succeeded). The session ends when every sequential step is done
// ("completed"), when a step fails ("stepFailed:<name>", also a timeout), when --frames or --seconds run out
// ("frameLimit", "timeLimit") or on SIGINT/SIGTERM ("signal"); without sequential steps it runs until a limit or
// a signal. The client exits 0 only when every step succeeded; a step still running at the end did not.
//
// Roles: before the first frame the session drops every step whose RunsFor(flags) is false (the two-player role,
// PeerSummary::IsBot, decides most of them; --null-rhi drops the render step); a dropped step has no summary entry. A parallel step whose
// HoldsSession() is true keeps the session from ending as "completed" until it finishes (a bot walking for the
// main client, the main client waiting for the bot's summary). --only-steps NAMES keeps only the steps named.
//
// Summary: steps.<name> holds "ok" (written by the session), "seconds" and whatever the step puts into
// Context.Figures; a failing step may set Context.Error, which goes to "error". A step that times out fails with
// "timeout after N s" followed by what DescribeWait says it was waiting for and last saw.
#pragma once

#include "ClientFlags.h"

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "JsonMinimal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class APawn;
class APlayerController;
class UChunkDataManager;
class UEngine;
class UGameInstance;
class UVoxelWorldSubsystem;
class UWorld;

enum class EClientStepStatus : uint8
{
	Running,
	Succeeded,
	Failed,
};

const char* LexToString(EClientStepStatus Status);

struct FClientStepContext
{
	UEngine* Engine = nullptr;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	APlayerController* PlayerController = nullptr;
	APawn* Pawn = nullptr;
	// The voxel world and its chunk data manager once the chunks step wired them with the player; null before.
	UVoxelWorldSubsystem* VoxelWorld = nullptr;
	UChunkDataManager* ChunkDataManager = nullptr;
	// Every command-line flag, the engine loop's own included.
	const FClientFlags* Flags = nullptr;
	// This step's object in the summary (steps.<name>).
	std::shared_ptr<FJsonObject> Figures;
	// Why the step failed (written to "error").
	std::string Error;
	// Session clock (engine seconds since the session started) and frames run so far.
	double SessionSeconds = 0.0;
	uint64 SessionFrames = 0;
	// Engine seconds since this step started.
	double StepSeconds = 0.0;
	// Figures of every step by name (read another step's results; null for an unknown name).
	std::function<std::shared_ptr<FJsonObject>(const std::string&)> GetStepFigures;
	// Set once the session ends, for the steps' Stop: the exit reason ("completed", "frameLimit", ...) and the
	// first step that failed (empty when none had), and whether steps the session waits for (sequential ones and
	// those that hold the session) were still due.
	std::string EndReason;
	std::string FailedStep;
	bool bSequentialStepsDue = false;

	// For the steps after the chunks step: true when the voxel world, its data manager and the player are there,
	// else false with Error saying so.
	bool RequireVoxelWorld();
};

class FClientStep
{
public:
	virtual ~FClientStep() = default;

	// The summary key; also the name in "stepFailed:<name>".
	virtual std::string GetName() const = 0;
	virtual bool RunsInParallel() const { return false; }
	// Whether this process runs the step at all; asked once, before the session starts.
	virtual bool RunsFor(const FClientFlags& Flags) const { return true; }
	// Parallel steps only: the session does not complete while this step still runs.
	virtual bool HoldsSession() const { return false; }
	// Real seconds from Start until the step counts as failed; 0 or less: no timeout.
	virtual double GetTimeoutSeconds() const { return 120.0; }
	// What the step waits for and what it last saw ("chunks: 279 of 343 loaded; ..."), for the timeout's error.
	virtual std::string DescribeWait(const FClientStepContext& Context) const { return std::string(); }

	virtual EClientStepStatus Start(FClientStepContext& Context) { return EClientStepStatus::Running; }
	virtual EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) = 0;
	// The session ends while the step still runs (parallel steps, or any step on a limit or signal). The
	// result counts for parallel steps only; a sequential step that had not finished has failed.
	virtual EClientStepStatus Stop(FClientStepContext& Context) { return EClientStepStatus::Succeeded; }
};

class FClientStepRegistry
{
public:
	using FFactory = std::function<std::unique_ptr<FClientStep>()>;
	struct FEntry
	{
		int32 Order = 0;
		std::string TypeName;
		FFactory Factory;
	};

	static FClientStepRegistry& Get();
	void Register(int32 Order, std::string TypeName, FFactory Factory);
	// Entries by ascending order, ties by type name.
	std::vector<FEntry> GetSortedEntries() const;

private:
	std::vector<FEntry> Entries;
};

template <typename StepType>
struct TClientStepRegistrant
{
	TClientStepRegistrant(int32 Order, const char* TypeName)
	{
		FClientStepRegistry::Get().Register(Order, TypeName, []() -> std::unique_ptr<FClientStep> { return std::make_unique<StepType>(); });
	}
};

#define REGISTER_CLIENT_STEP(StepType, Order) static TClientStepRegistrant<StepType> ClientStepRegistrant_##StepType(Order, #StepType);
