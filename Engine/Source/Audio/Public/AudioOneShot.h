// One-shot sounds for the game's content (animation notifies, effects): a sound wave's samples played once through
// the process's audio device, which it starts when needed. The sound is not placed in space: the location is taken
// for the callers' sake and not used. Game thread.
#pragma once

#include "CoreMinimal.h"

class UObject;
class USoundWave;

namespace AudioOneShot
{
// False when the sound has no samples or no audio output can be started.
bool PlaySoundAtLocation(const UObject* WorldContextObject, USoundWave* Sound, const FVector& Location, float VolumeMultiplier = 1.0f);
} // namespace AudioOneShot
