// The notify that plays a sound when a sequence crosses it: which sound, how loud and at which pitch, and whether it
// follows the mesh. Owned by its sequence; read on the game thread.
#pragma once

#include "AnimNotify.h"
#include "CoreMinimal.h"

#include <string>

class USoundBase;

class UAnimNotify_PlaySound : public UAnimNotify
{
	GENERATED_CLASS(UAnimNotify_PlaySound, UAnimNotify)

public:
	USoundBase* Sound = nullptr;
	float VolumeMultiplier = 1.0f;
	float PitchMultiplier = 1.0f;
	bool bFollow = false;
	std::string AttachName;
};
