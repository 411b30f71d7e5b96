// The measurement of how closely the main client followed the bot's path, and the path the bot walks. (Which
// steps each role runs, and the bot's walk holding its session open, are checked end to end in
// Tests/EndToEnd/players.test.mjs.)
#include "Peer/PeerWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TwoPlayerTests, FollowErrorMatchesTimesAndInterpolates)
{
	const std::vector<FPeerWalk::FTimedLocation> Path = {
		{10.0, FVector(0.0, 0.0, 0.0)},
		{11.0, FVector(100.0, 0.0, 0.0)},
		{12.0, FVector(100.0, 100.0, 0.0)},
	};
	const std::vector<FPeerWalk::FTimedLocation> Drawn = {
		{9.0, FVector(5000.0, 0.0, 0.0)}, // before the path: not matched
		{10.5, FVector(50.0, 30.0, 0.0)}, // 30 off the interpolated (50, 0, 0)
		{11.0, FVector(100.0, 0.0, 10.0)}, // 10 off an exact sample
		{11.75, FVector(100.0, 75.0, 0.0)}, // on the path
		{12.5, FVector(0.0, 0.0, 0.0)}, // after: not matched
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
	Samples.push_back(FPeerWalk::MakeSample(0.5, FVector(9.0, 9.0, 9.0))); // time goes back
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
