/*
 * Computes the pose on a circle from elapsed time alone, packs locations into four-number JSON
 * samples, and scores a drawn track against a recorded path. ReadPath leaves times strictly
 * increasing, which MeasureFollowError needs for its binary search and for dividing by the gap
 * between neighbours.
 */
#include "Peer/PeerWalk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

FPeerWalk::FPose FPeerWalk::PoseAt(double Seconds)
{
	// Radians per second: 250 / 600 is about 0.417, so a full circle takes about 15.1 seconds.
	const double AngularSpeed = Speed / Radius;
	const double Angle = AngularSpeed * Seconds;
	const FVector C = Centre();
	FPose Pose;
	Pose.Location = FVector(C.X + Radius * std::cos(Angle), C.Y + Radius * std::sin(Angle), C.Z);
	// The derivative of the location, so its length stays Speed. At 0 seconds it is (0, 250, 0),
	// which makes the yaw 90 degrees.
	Pose.Velocity = FVector(-Speed * std::sin(Angle), Speed * std::cos(Angle), 0.0);
	Pose.Rotation = FRotator(0.0, std::atan2(Pose.Velocity.Y, Pose.Velocity.X) * 180.0 / std::numbers::pi, 0.0);
	Pose.bCrouch = Seconds >= CrouchStartSeconds && Seconds < CrouchStartSeconds + CrouchSeconds;
	return Pose;
}

double FPeerWalk::MonotonicSeconds()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<FJsonValue> FPeerWalk::MakeSample(double Seconds, const FVector& Location)
{
	FJsonArray Sample;
	Sample.push_back(std::make_shared<FJsonValueNumber>(Seconds));
	Sample.push_back(std::make_shared<FJsonValueNumber>(Location.X));
	Sample.push_back(std::make_shared<FJsonValueNumber>(Location.Y));
	Sample.push_back(std::make_shared<FJsonValueNumber>(Location.Z));
	return std::make_shared<FJsonValueArray>(std::move(Sample));
}

std::vector<FPeerWalk::FTimedLocation> FPeerWalk::ReadPath(const FJsonArray& Samples)
{
	std::vector<FTimedLocation> Path;
	Path.reserve(Samples.size());
	for (const std::shared_ptr<FJsonValue>& Value : Samples)
	{
		const FJsonArray* Fields = nullptr;
		if (!Value || !Value->TryGetArray(Fields) || Fields == nullptr || Fields->size() != 4)
		{
			continue;
		}
		double Numbers[4] = {};
		bool bValid = true;
		for (size_t Index = 0; Index < 4 && bValid; ++Index)
		{
			const std::shared_ptr<FJsonValue>& Field = (*Fields)[Index];
			bValid = Field && Field->TryGetNumber(Numbers[Index]) && std::isfinite(Numbers[Index]);
		}
		// Equal times are dropped as well as earlier ones: times 1, 3, 3, 2, 4 keep 1, 3, 4.
		if (!bValid || (!Path.empty() && !(Numbers[0] > Path.back().Seconds)))
		{
			continue;
		}
		Path.push_back({Numbers[0], FVector(Numbers[1], Numbers[2], Numbers[3])});
	}
	return Path;
}

std::optional<FPeerWalk::FFollowError> FPeerWalk::MeasureFollowError(const std::vector<FTimedLocation>& Path,
	const std::vector<FTimedLocation>& Drawn)
{
	if (Path.empty())
	{
		return std::nullopt;
	}
	double Sum = 0.0;
	int64 Matched = 0;
	for (const FTimedLocation& Sample : Drawn)
	{
		// Nothing is extrapolated beyond the path's ends. This check also guarantees that the
		// search below finds an entry, so After can be dereferenced.
		if (Sample.Seconds < Path.front().Seconds || Sample.Seconds > Path.back().Seconds)
		{
			continue;
		}
		const auto After = std::lower_bound(Path.begin(), Path.end(), Sample.Seconds,
			[](const FTimedLocation& Entry, double Seconds) { return Entry.Seconds < Seconds; });
		FVector Expected = After->Location;
		// An exact time match uses the entry as it is. Otherwise the neighbours are blended: with
		// entries at 10 and 12 seconds, a sample at 10.5 gets Alpha 0.25.
		if (After != Path.begin() && After->Seconds > Sample.Seconds)
		{
			const FTimedLocation& Before = *(After - 1);
			const double Alpha = (Sample.Seconds - Before.Seconds) / (After->Seconds - Before.Seconds);
			Expected = Before.Location + (After->Location - Before.Location) * Alpha;
		}
		Sum += (Sample.Location - Expected).Size();
		++Matched;
	}
	if (Matched == 0)
	{
		return std::nullopt;
	}
	return FFollowError{Sum / static_cast<double>(Matched), Matched};
}
