// The two-player rules of the session (which steps a role runs, steps that hold the session open) and the
// measurement of how closely the main client followed the bot's path.
#include "ClientSession.h"
#include "Peer/PeerWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Registered for this test executable only: the client's real steps are not linked in.
class FBotOnlyHeldStep final : public FClientStep
{
public:
	std::string GetName() const override { return "botOnlyHeld"; }
	bool RunsFor(const FClientFlags& Flags) const override { return Flags.GetBool("bot"); }
	bool RunsInParallel() const override { return true; }
	bool HoldsSession() const override { return true; }
	double GetTimeoutSeconds() const override { return 0.0; }
	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		return Context.StepSeconds >= 0.5 ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}
};

class FMainOnlyStep final : public FClientStep
{
public:
	std::string GetName() const override { return "mainOnly"; }
	bool RunsFor(const FClientFlags& Flags) const override { return !Flags.GetBool("bot"); }
	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override { return EClientStepStatus::Succeeded; }
};

class FQuickStep final : public FClientStep
{
public:
	std::string GetName() const override { return "quick"; }
	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override { return EClientStepStatus::Succeeded; }
};
} // namespace

REGISTER_CLIENT_STEP(FBotOnlyHeldStep, 1)
REGISTER_CLIENT_STEP(FMainOnlyStep, 2)
REGISTER_CLIENT_STEP(FQuickStep, 3)

TEST(TwoPlayerTests, RolesChooseStepsAndAHeldStepKeepsTheSessionOpen)
{
	struct FCase
	{
		std::vector<std::string> Args;
		std::vector<std::string> Expected;
		int32 FramesToFinish;
	};
	// Frames of 0.1 s; a step ticks first on the frame after it started. Main: two sequential steps of one tick
	// each. Bot: the sequential step is done on the second frame, but the held step only after 0.5 s of its own.
	const FCase Cases[] = {
		{{}, {"mainOnly", "quick"}, 4},
		{{"--bot"}, {"botOnlyHeld", "quick"}, 6},
	};
	for (const FCase& Case : Cases)
	{
		const FClientFlags Flags = FClientFlags::Parse(Case.Args);
		FClientSession Session;
		FClientStepContext Base;
		Base.Flags = &Flags;
		Session.Begin(Base);
		int32 Frames = 0;
		while (!Session.IsFinished() && Frames < 100)
		{
			Session.Tick(0.1f);
			++Frames;
		}
		EXPECT_EQ(Frames, Case.FramesToFinish) << Case.Args.size();
		Session.End();
		EXPECT_TRUE(Session.AllSucceeded());
		EXPECT_EQ(Session.BuildStepsJson()->Values.GetKeys(), Case.Expected);
	}
}

TEST(TwoPlayerTests, FollowErrorMatchesTimesAndInterpolates)
{
	const std::vector<FPeerWalk::FTimedLocation> Path = {
		{10.0, FVector(0.0, 0.0, 0.0)},
		{11.0, FVector(100.0, 0.0, 0.0)},
		{12.0, FVector(100.0, 100.0, 0.0)},
	};
	const std::vector<FPeerWalk::FTimedLocation> Drawn = {
		{9.0, FVector(5000.0, 0.0, 0.0)},   // before the path: not matched
		{10.5, FVector(50.0, 30.0, 0.0)},   // 30 off the interpolated (50, 0, 0)
		{11.0, FVector(100.0, 0.0, 10.0)},  // 10 off an exact sample
		{11.75, FVector(100.0, 75.0, 0.0)}, // on the path
		{12.5, FVector(0.0, 0.0, 0.0)},     // after: not matched
	};
	const std::optional<FPeerWalk::FFollowError> Error = FPeerWalk::MeasureFollowError(Path, Drawn);
	ASSERT_TRUE(Error.has_value());
	EXPECT_EQ(Error->Matched, 3);
	EXPECT_NEAR(Error->MeanDistance, 40.0 / 3.0, 1e-9);
	EXPECT_FALSE(FPeerWalk::MeasureFollowError(Path, {{20.0, FVector(0.0, 0.0, 0.0)}}).has_value());
	EXPECT_FALSE(FPeerWalk::MeasureFollowError({}, Drawn).has_value());
}

TEST(TwoPlayerTests, PathSamplesReadBackAndBadOnesAreSkipped)
{
	FJsonArray Samples;
	Samples.push_back(FPeerWalk::MakeSample(1.0, FVector(1.0, 2.0, 3.0)));
	Samples.push_back(FPeerWalk::MakeSample(0.5, FVector(9.0, 9.0, 9.0)));                                     // time goes back
	Samples.push_back(FPeerWalk::MakeSample(2.0, FVector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0))); // not finite
	Samples.push_back(std::make_shared<FJsonValueString>("x"));
	Samples.push_back(FPeerWalk::MakeSample(3.0, FVector(4.0, 5.0, 6.0)));
	const std::vector<FPeerWalk::FTimedLocation> Path = FPeerWalk::ReadPath(Samples);
	ASSERT_EQ(Path.size(), 2u);
	EXPECT_EQ(Path[0].Location, FVector(1.0, 2.0, 3.0));
	EXPECT_DOUBLE_EQ(Path[1].Seconds, 3.0);
}

TEST(TwoPlayerTests, TheWalkIsACircleAtItsSpeedWithOneSecondCrouched)
{
	int32 Crouched = 0;
	for (int32 Step = 0; Step <= 200; ++Step)
	{
		const double Seconds = Step * 0.05;
		const FPeerWalk::FPose Pose = FPeerWalk::PoseAt(Seconds);
		EXPECT_NEAR((Pose.Location - FPeerWalk::Centre()).Size(), FPeerWalk::Radius, 1e-9);
		EXPECT_NEAR(Pose.Velocity.Size(), FPeerWalk::Speed, 1e-9);
		// Facing where it goes.
		EXPECT_NEAR(std::cos(Pose.Rotation.Yaw * 3.14159265358979323846 / 180.0) * FPeerWalk::Speed, Pose.Velocity.X, 1e-6);
		Crouched += Pose.bCrouch ? 1 : 0;
		const FVector Next = FPeerWalk::PoseAt(Seconds + 0.001).Location;
		EXPECT_NEAR((Next - Pose.Location).Size() / 0.001, FPeerWalk::Speed, 0.01);
	}
	EXPECT_EQ(Crouched, 20);
}
