// Runs the registered client steps (see ClientStep.h for the rules) and collects their figures for the summary.
// Owned by the engine loop, which ticks it once per frame after the worlds; game thread only.
#pragma once

#include "ClientStep.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class FClientSession
{
public:
	// Makes one object of every registered step.
	FClientSession();
	~FClientSession();
	FClientSession(const FClientSession&) = delete;
	FClientSession& operator=(const FClientSession&) = delete;

	// The shared part of every step's context (engine, world, player, flags).
	void Begin(const FClientStepContext& BaseContext);
	void Tick(float DeltaSeconds);
	// Stops whatever still runs (their Stop sees the end reason); steps that never started count as failed.
	void End(const std::string& EndReason);

	// Every sequential step is done, or a step failed.
	bool IsFinished() const;
	bool HasFailed() const { return !FailedStep.empty(); }
	const std::string& GetFailedStep() const { return FailedStep; }
	bool HasSequentialSteps() const;
	// Every step succeeded (true when there are none).
	bool AllSucceeded() const;
	// steps.<name> objects, in run order.
	std::shared_ptr<FJsonObject> BuildStepsJson() const;
	int32 GetNumSteps() const { return static_cast<int32>(Steps.size()); }

private:
	enum class EState : uint8
	{
		Pending,
		Running,
		Succeeded,
		Failed,
	};
	struct FStepState
	{
		std::unique_ptr<FClientStep> Step;
		std::string Name;
		bool bParallel = false;
		EState State = EState::Pending;
		FClientStepContext Context;
		std::chrono::steady_clock::time_point StartedAt;
		double StartedAtSessionSeconds = 0.0;
		bool bStartedThisFrame = false;
	};

	void StartStep(FStepState& State);
	void Finish(FStepState& State, EClientStepStatus Status);
	void Fail(FStepState& State, const std::string& Error);
	void RefreshContext(FStepState& State);
	// The step's own timeout, capped by --step-timeout for sequential steps.
	double GetTimeoutSeconds(const FStepState& State) const;
	bool TimedOut(const FStepState& State) const;
	std::shared_ptr<FJsonObject> FindFigures(const std::string& Name) const;

	std::vector<FStepState> Steps;
	FClientStepContext Base;
	size_t NextSequential = 0;
	double SessionSeconds = 0.0;
	uint64 SessionFrames = 0;
	std::string FailedStep;
	bool bBegun = false;
	bool bEnded = false;
};
