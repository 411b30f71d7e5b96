/*
 * Plays a sound once at the instance's location when the notify fires, with settings that CopyFrom
 * takes from an ordinary sound notify.
 */
#include "AnimNotify_TroupePlaySound.h"

#include "TroupeNotifySounds.h"
#include "TroupeWorld.h"

IMPLEMENT_CLASS(UAnimNotify_TroupePlaySound);

void UAnimNotify_TroupePlaySound::OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation)
{
	// Sounds that are not one-shot are skipped; nothing here keeps a reference for stopping one
	// later. The handle is checked before its index reads the Locations array.
	if (SKWorld == nullptr || Sound == nullptr || !FTroupeNotifySounds::IsOneShot(Sound) || !SKWorld->IsValidHandle(Handle))
	{
		return;
	}
	// Follow and attach settings do not apply: an instance has no component to follow.
	FTroupeNotifySounds::PlaySoundAtLocation(SKWorld->GetWorld(), Sound, SKWorld->SOA.Locations[static_cast<size_t>(Handle.InstanceIndex)],
		FRotator::ZeroRotator, VolumeMultiplier, PitchMultiplier, 0.0f);
}

void UAnimNotify_TroupePlaySound::CopyFrom(const UAnimNotify_PlaySound& Source)
{
	Sound = Source.Sound;
	VolumeMultiplier = Source.VolumeMultiplier;
	PitchMultiplier = Source.PitchMultiplier;
	bFollow = Source.bFollow;
	AttachName = Source.AttachName;
}
