/*
 * Records requests for one-shot sounds in a single list shared by the whole process; looping or
 * null sounds are refused, and callers read the list back until they clear it.
 */
#include "TroupeNotifySounds.h"

#include "Engine/World.h"
#include "SoundWaveProcedural.h"

namespace
{
std::vector<FTroupeSoundPlay>& Plays()
{
	static std::vector<FTroupeSoundPlay> All;
	return All;
}
} // namespace

bool FTroupeNotifySounds::IsOneShot(const USoundBase* Sound)
{
	// The negated less-than also turns away a NaN duration, which a plain >= test would let
	// through.
	if (Sound == nullptr || !(Sound->Duration < INDEFINITELY_LOOPING_DURATION))
	{
		return false;
	}
	const USoundWave* Wave = Cast<USoundWave>(const_cast<USoundBase*>(Sound));
	return Wave == nullptr || !Wave->bLooping;
}

bool FTroupeNotifySounds::PlaySoundAtLocation(UWorld* World, const USoundBase* Sound, const FVector& Location, const FRotator& Rotation,
	float VolumeMultiplier, float PitchMultiplier, float StartTime)
{
	if (World == nullptr || !IsOneShot(Sound))
	{
		return false;
	}
	Plays().push_back({World, Sound, Location, Rotation, VolumeMultiplier, PitchMultiplier, StartTime});
	return true;
}

const std::vector<FTroupeSoundPlay>& FTroupeNotifySounds::GetPlays()
{
	return Plays();
}

void FTroupeNotifySounds::ClearPlays()
{
	Plays().clear();
}
