// The built-in "engine" step: runs alongside every other step and records that the loop ran (frames, frames
// per second of real time, engine seconds) and how the session ended (endReason). It is ok only when the session
// ran frames and reached its end without a failed step and without sequential steps still due (a limit or a
// signal that cut the session short).
#include "ClientStep.h"

#include <chrono>

namespace
{
class FEngineStep final : public FClientStep
{
public:
	std::string GetName() const override { return "engine"; }
	bool RunsInParallel() const override { return true; }
	double GetTimeoutSeconds() const override { return 0.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		StartedAt = std::chrono::steady_clock::now();
		FirstFrame = Context.SessionFrames;
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		Record(Context);
		return EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Record(Context);
		Context.Figures->SetStringField("endReason", Context.EndReason);
		if (Context.SessionFrames == 0)
		{
			return EClientStepStatus::Failed;
		}
		if (!Context.FailedStep.empty())
		{
			Context.Error = "step " + Context.FailedStep + " failed";
			return EClientStepStatus::Failed;
		}
		if (Context.bSequentialStepsDue)
		{
			Context.Error = "the session ended (" + Context.EndReason + ") before its steps were done";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

private:
	void Record(FClientStepContext& Context)
	{
		const double RealSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - StartedAt).count();
		const uint64 FramesRun = Context.SessionFrames - FirstFrame + 1;
		Context.Figures->SetNumberField("frames", Context.SessionFrames);
		Context.Figures->SetNumberField("engineSeconds", Context.SessionSeconds);
		Context.Figures->SetNumberField("fps", RealSeconds > 0.0 ? static_cast<double>(FramesRun) / RealSeconds : 0.0);
		if (Context.SessionFrames == 0)
		{
			Context.Error = "the loop ran no frame";
		}
	}

	std::chrono::steady_clock::time_point StartedAt;
	uint64 FirstFrame = 0;
};
} // namespace

REGISTER_CLIENT_STEP(FEngineStep, 0)
