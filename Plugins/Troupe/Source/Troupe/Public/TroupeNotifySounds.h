// Where the play-sound notifies of Troupe instances send their one-shot sounds: each play is recorded (sound,
// world, location, volume, pitch) for the audio layer to pick up and for tools and tests to see. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class USoundBase;
class UWorld;

struct FTroupeSoundPlay
{
	TWeakObjectPtr<UWorld> World;
	const USoundBase* Sound = nullptr;
	FVector Location;
	FRotator Rotation;
	float VolumeMultiplier = 1.0f;
	float PitchMultiplier = 1.0f;
	float StartTime = 0.0f;
};

class FTroupeNotifySounds
{
public:
	// A sound plays once at Location; only one-shot sounds (those that do not loop) are accepted.
	static bool PlaySoundAtLocation(UWorld* World, const USoundBase* Sound, const FVector& Location, const FRotator& Rotation,
		float VolumeMultiplier, float PitchMultiplier, float StartTime);
	static bool IsOneShot(const USoundBase* Sound);
	static const std::vector<FTroupeSoundPlay>& GetPlays();
	static void ClearPlays();
};
