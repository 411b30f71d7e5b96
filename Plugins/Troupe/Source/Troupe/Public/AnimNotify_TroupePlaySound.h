// The play-sound notify for Troupe instances: plays its one-shot sound once at the instance's location (the sound
// never follows the instance). Sounds go to FTroupeNotifySounds, which records them until the audio layer takes
// over. Called from ATroupeWorld's notify dispatch on the game thread.
#pragma once

#include "AnimNotify_PlaySound.h"
#include "CoreMinimal.h"
#include "TroupeNotifyInterface.h"

class UAnimNotify_TroupePlaySound : public UAnimNotify_PlaySound, public ITroupeNotifyInterface
{
	GENERATED_CLASS(UAnimNotify_TroupePlaySound, UAnimNotify_PlaySound)

public:
	void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) override;
	// Copies every property of an engine play-sound notify.
	void CopyFrom(const UAnimNotify_PlaySound& Source);
};
