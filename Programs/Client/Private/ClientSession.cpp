/*
 * Drives the registered steps through the states Pending, Running, Succeeded and Failed. The
 * constructor makes the steps, Begin drops those that do not apply, and each Tick first starts
 * what is due, then ticks what was started in an earlier frame. Finish writes the result of a
 * started step, and Fail goes through it with an error text. Once FailedStep is set, nothing more
 * starts or ticks, and End remains to stop what still runs and mark the rest. Tick does nothing
 * until Begin was called.
 */
#include "ClientSession.h"
#include "Content/VoxelContent.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtils.h"

#include <algorithm>
#include <cstdio>

DEFINE_LOG_CATEGORY_STATIC(LogClientSession, Log, All);

REGISTER_CLIENT_FLAG(OnlySteps, "only-steps", EClientFlagValue::String, "NAMES",
	"run only the steps named (comma-separated), for load runs that need a part of the session")
REGISTER_CLIENT_FLAG(StepTimeout, "step-timeout", EClientFlagValue::Seconds, "S",
	"give up on any step after S real seconds at most (each step has its own, longer, default)")

FClientSession::FClientSession()
{
	for (const FClientStepRegistry::FEntry& Entry : FClientStepRegistry::Get().GetSortedEntries())
	{
		// An entry without a factory, or whose factory returns null, is skipped and gets no
		// summary entry.
		std::unique_ptr<FClientStep> Step = Entry.Factory ? Entry.Factory() : nullptr;
		if (!Step)
		{
			continue;
		}
		FStepState State;
		State.Name = Step->GetName();
		State.bParallel = Step->RunsInParallel();
		// Two steps with one name would share a summary entry.
		std::string Unique = State.Name;
		// Counts up from 2 until the name is free: a third step called "walk" finds "walk" and
		// "walk_2" taken and becomes "walk_3".
		for (int32 Suffix = 2; FindFigures(Unique) != nullptr ||
			 std::any_of(Steps.begin(), Steps.end(), [&Unique](const FStepState& S) { return S.Name == Unique; });
			 ++Suffix)
		{
			Unique = State.Name + "_" + std::to_string(Suffix);
		}
		if (Unique != State.Name)
		{
			UE_LOG(LogClientSession, Error, "Step name '%s' is used twice; the second is reported as '%s'", State.Name, Unique);
			State.Name = Unique;
		}
		State.Step = std::move(Step);
		// Made here rather than at the start of the step, so a step that never runs still has an
		// object for End to write "notStarted" into.
		State.Context.Figures = std::make_shared<FJsonObject>();
		Steps.push_back(std::move(State));
	}
}

FClientSession::~FClientSession() = default;

std::shared_ptr<FJsonObject> FClientSession::FindFigures(const std::string& Name) const
{
	for (const FStepState& State : Steps)
	{
		if (State.Name == Name)
		{
			return State.Context.Figures;
		}
	}
	return nullptr;
}

bool FClientSession::HasSequentialSteps() const
{
	return std::any_of(Steps.begin(), Steps.end(), [](const FStepState& S) { return !S.bParallel; });
}

void FClientSession::Begin(const FClientStepContext& BaseContext)
{
	Base = BaseContext;
	if (Base.Flags != nullptr)
	{
		const FClientFlags& Flags = *Base.Flags;
		// Steps may be erased only before the first Tick, because NextSequential is an index into
		// this vector and would point at the wrong step afterwards.
		std::erase_if(Steps, [&Flags](const FStepState& S) { return !S.Step->RunsFor(Flags); });
		if (const std::optional<std::string> Only = Flags.Get("only-steps"))
		{
			const std::vector<std::string> Names = FStringUtils::SplitNonEmpty(*Only, ",");
			// Names are compared exactly, letter case included, with the unique names from the
			// constructor, so a renamed duplicate is picked as "walk_2".
			std::erase_if(Steps, [&Names](const FStepState& S) { return std::find(Names.begin(), Names.end(), S.Name) == Names.end(); });
		}
	}
	// The lookup captures this and is copied into the steps' contexts, so it must not be called
	// once the session is gone. A step dropped above gives null.
	Base.GetStepFigures = [this](const std::string& Name) { return FindFigures(Name); };
	bBegun = true;
	UE_LOG(LogClientSession, Log, "Session with %d step(s)", static_cast<int32>(Steps.size()));
}

void FClientSession::RefreshContext(FStepState& State)
{
	std::shared_ptr<FJsonObject> Figures = State.Context.Figures;
	std::string Error = State.Context.Error;
	// Replaces the whole context, so only Figures and Error survive from one call to the next; any
	// other change a step makes to its context is lost.
	State.Context = Base;
	State.Context.Figures = Figures;
	State.Context.Error = Error;
	State.Context.SessionSeconds = SessionSeconds;
	State.Context.SessionFrames = SessionFrames;
	State.Context.StepSeconds = State.State == EState::Pending ? 0.0 : SessionSeconds - State.StartedAtSessionSeconds;
	// Read again on every refresh, since the voxel world may be wired only after Begin stored the
	// base context.
	const FVoxelContent& Voxels = FVoxelContent::Get();
	State.Context.VoxelWorld = Voxels.GetVoxelWorld();
	State.Context.ChunkDataManager = Voxels.GetChunkDataManager();
}

void FClientSession::StartStep(FStepState& State)
{
	// State and start time must be set before RefreshContext, which then works out StepSeconds as
	// 0 for the Start call.
	State.State = EState::Running;
	State.StartedAt = std::chrono::steady_clock::now();
	State.StartedAtSessionSeconds = SessionSeconds;
	State.bStartedThisFrame = true;
	RefreshContext(State);
	UE_LOG(LogClientSession, Log, "Step %s starts%s", State.Name, State.bParallel ? " (in parallel)" : "");
	const EClientStepStatus Status = State.Step->Start(State.Context);
	// A step may finish inside Start; the loop in Tick then goes on to the next step in the same
	// frame.
	if (Status != EClientStepStatus::Running)
	{
		Finish(State, Status);
	}
}

void FClientSession::Finish(FStepState& State, EClientStepStatus Status)
{
	// Any status but Succeeded counts as a failure, also Running returned from Stop.
	const bool bOk = Status == EClientStepStatus::Succeeded;
	State.State = bOk ? EState::Succeeded : EState::Failed;
	// Wall-clock time, unlike StepSeconds, which comes from the summed DeltaSeconds.
	const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - State.StartedAt).count();
	State.Context.Figures->SetBoolField("ok", bOk);
	State.Context.Figures->SetNumberField("seconds", Seconds);
	if (!bOk)
	{
		if (State.Context.Error.empty())
		{
			State.Context.Error = "failed";
		}
		State.Context.Figures->SetStringField("error", State.Context.Error);
		// Keeps the first failure only; later ones still get their own "error" in their figures.
		if (FailedStep.empty())
		{
			FailedStep = State.Name;
		}
		UE_LOG(LogClientSession, Error, "Step %s failed: %s", State.Name, State.Context.Error);
	}
	else
	{
		UE_LOG(LogClientSession, Log, "Step %s succeeded in %.3f s", State.Name, Seconds);
	}
}

void FClientSession::Fail(FStepState& State, const std::string& Error)
{
	State.Context.Error = Error;
	Finish(State, EClientStepStatus::Failed);
}

double FClientSession::GetTimeoutSeconds(const FStepState& State) const
{
	double Timeout = State.Step->GetTimeoutSeconds();
	if (Base.Flags != nullptr && !State.bParallel)
	{
		if (const std::optional<double> Cap = Base.Flags->GetDouble("step-timeout"))
		{
			// With a cap of 30, a step's own 120 becomes 30, its own 20 stays 20, and a step
			// without a timeout gets 30.
			Timeout = Timeout > 0.0 ? std::min(Timeout, *Cap) : *Cap;
		}
	}
	return Timeout;
}

bool FClientSession::TimedOut(const FStepState& State) const
{
	const double Timeout = GetTimeoutSeconds(State);
	return Timeout > 0.0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - State.StartedAt).count() > Timeout;
}

void FClientSession::Tick(float DeltaSeconds)
{
	if (!bBegun || bEnded)
	{
		return;
	}
	SessionSeconds += DeltaSeconds;
	++SessionFrames;
	for (FStepState& State : Steps)
	{
		State.bStartedThisFrame = false;
	}

	// Start what is due: parallel steps on the way, up to (and including) the next sequential one.
	auto SequentialBusy = [this]() {
		return std::any_of(Steps.begin(), Steps.end(), [](const FStepState& S) { return !S.bParallel && S.State == EState::Running; });
	};
	// NextSequential walks over all steps, parallel ones too. With parallel A and sequential B and
	// C, the first frame starts A and B. If B finishes in its Tick, C starts one frame later,
	// because starting comes before ticking.
	while (!HasFailed() && !SequentialBusy() && NextSequential < Steps.size())
	{
		StartStep(Steps[NextSequential++]);
	}

	// Tick everything running that did not start this frame (a step's first Tick comes the frame after Start).
	for (FStepState& State : Steps)
	{
		if (HasFailed())
		{
			break;
		}
		if (State.State != EState::Running || State.bStartedThisFrame)
		{
			continue;
		}
		// Checked before the step's Tick, so a step past its limit fails even if this Tick would
		// have completed it.
		if (TimedOut(State))
		{
			RefreshContext(State);
			char Seconds[32];
			std::snprintf(Seconds, sizeof(Seconds), "%g", GetTimeoutSeconds(State));
			const std::string Waiting = State.Step->DescribeWait(State.Context);
			Fail(State, "timeout after " + std::string(Seconds) + " s" + (Waiting.empty() ? "" : " waiting for " + Waiting));
			continue;
		}
		RefreshContext(State);
		const EClientStepStatus Status = State.Step->Tick(State.Context, DeltaSeconds);
		if (Status != EClientStepStatus::Running)
		{
			Finish(State, Status);
		}
	}
}

bool FClientSession::IsFinished() const
{
	if (HasFailed())
	{
		return true;
	}
	if (!HasSequentialSteps())
	{
		return false;
	}
	return std::all_of(Steps.begin(), Steps.end(), [](const FStepState& S) {
		const bool bWaitedFor = !S.bParallel || S.Step->HoldsSession();
		return !bWaitedFor || S.State == EState::Succeeded || S.State == EState::Failed;
	});
}

void FClientSession::End(const std::string& EndReason)
{
	if (bEnded)
	{
		return;
	}
	bEnded = true;
	// Base is filled before the loop so that RefreshContext hands these values to each Stop. The
	// due flag has to be worked out first too, since the loop changes the states it looks at.
	Base.EndReason = EndReason;
	// The steps a "completed" session waits for: sequential ones and parallel ones that hold the session.
	Base.bSequentialStepsDue = std::any_of(Steps.begin(), Steps.end(), [](const FStepState& S) {
		return (!S.bParallel || S.Step->HoldsSession()) && (S.State == EState::Pending || S.State == EState::Running);
	});
	for (FStepState& State : Steps)
	{
		if (State.State == EState::Running)
		{
			RefreshContext(State);
			// Set after RefreshContext, which would overwrite it from Base. A step that failed
			// earlier in this loop already shows up here.
			State.Context.FailedStep = FailedStep;
			const EClientStepStatus Stopped = State.Step->Stop(State.Context);
			if (State.bParallel)
			{
				Finish(State, Stopped);
			}
			else
			{
				Fail(State, State.Context.Error.empty() ? std::string("notFinished") : State.Context.Error);
			}
		}
		else if (State.State == EState::Pending)
		{
			// Does not go through Finish: there is no start time for "seconds", and FailedStep
			// stays as it was, though AllSucceeded now returns false.
			State.State = EState::Failed;
			State.Context.Figures->SetBoolField("ok", false);
			State.Context.Figures->SetStringField("error", "notStarted");
		}
	}
}

bool FClientSession::AllSucceeded() const
{
	return std::all_of(Steps.begin(), Steps.end(), [](const FStepState& S) { return S.State == EState::Succeeded; });
}

std::shared_ptr<FJsonObject> FClientSession::BuildStepsJson() const
{
	auto Json = std::make_shared<FJsonObject>();
	for (const FStepState& State : Steps)
	{
		Json->SetObjectField(State.Name, State.Context.Figures);
	}
	return Json;
}
