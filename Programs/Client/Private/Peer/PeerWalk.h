// The second player's known path and how the main client measures how well it followed it: the circle the bot
// walks (BotWalkStep), path samples as they travel in the bot's summary ([monotonic seconds, x, y, z] in the
// global frame) and the mean distance between that path and where the main client drew the bot, over matching
// times of the machine's monotonic clock (both processes read the same clock). Pure functions; any thread.
#pragma once

#include "CoreMinimal.h"
#include "JsonMinimal.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

#include <memory>
#include <optional>
#include <vector>

struct FPeerWalk
{
	static constexpr double Radius = 600.0;
	// Units per second along the circle.
	static constexpr double Speed = 250.0;
	// Seconds into the walk when the bot crouches, and for how long.
	static constexpr double CrouchStartSeconds = 4.0;
	static constexpr double CrouchSeconds = 1.0;
	// The main client's starting place (where its chunks step puts it), global frame.
	static FVector Centre() { return FVector(800.0, 800.0, 800.0); }

	struct FPose
	{
		FVector Location = FVector(0.0, 0.0, 0.0);
		// Facing the direction of travel.
		FRotator Rotation = FRotator(0.0, 0.0, 0.0);
		FVector Velocity = FVector(0.0, 0.0, 0.0);
		bool bCrouch = false;
	};
	// Where the walk stands after Seconds (counter-clockwise seen from above, starting at Centre + (Radius, 0, 0)).
	static FPose PoseAt(double Seconds);

	struct FTimedLocation
	{
		double Seconds = 0.0;
		FVector Location = FVector(0.0, 0.0, 0.0);
	};
	// steady_clock seconds: CLOCK_MONOTONIC, shared by every process of the machine.
	static double MonotonicSeconds();
	static std::shared_ptr<FJsonValue> MakeSample(double Seconds, const FVector& Location);
	// Samples in time order; entries that are not four finite numbers are skipped, and so is any sample whose time
	// does not move forward.
	static std::vector<FTimedLocation> ReadPath(const FJsonArray& Samples);

	struct FFollowError
	{
		double MeanDistance = 0.0;
		int64 Matched = 0;
	};
	// For every drawn sample inside the path's time span: the distance to the path interpolated at that time.
	// Nothing when no drawn sample falls inside the span.
	static std::optional<FFollowError> MeasureFollowError(const std::vector<FTimedLocation>& Path,
		const std::vector<FTimedLocation>& Drawn);
};
