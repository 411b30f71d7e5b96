/*
 * Plays a procedural sound as a voice of the shared audio device. The component holds at most one
 * voice, and each path that restarts, replaces or ends it goes through Stop.
 */
#include "AudioComponent.h"

#include "AudioDevice.h"
#include "SoundWaveProcedural.h"

IMPLEMENT_CLASS(UAudioComponent);

void UAudioComponent::SetSound(USoundBase* NewSound)
{
	if (NewSound != Sound)
	{
		Stop();
		Sound = NewSound;
	}
}

void UAudioComponent::Play(float StartTime)
{
	Stop();
	// Null and other kinds of sound fail the cast, and Play then stays silent.
	USoundWaveProcedural* Wave = Cast<USoundWaveProcedural>(Sound);
	if (Wave == nullptr || !FAudioDevice::Get().Start())
	{
		return;
	}
	Voice = FAudioDevice::Get().AddVoice(Wave->GetQueue(), Wave->GetSampleRate(), Wave->NumChannels);
}

void UAudioComponent::Stop()
{
	if (Voice)
	{
		FAudioDevice::Get().RemoveVoice(Voice);
		Voice.reset();
	}
}

void UAudioComponent::OnUnregister()
{
	Stop();
	Super::OnUnregister();
}

void UAudioComponent::BeginDestroy()
{
	Stop();
	Super::BeginDestroy();
}
