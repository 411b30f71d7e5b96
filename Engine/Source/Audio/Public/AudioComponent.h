// Plays a sound through the process's audio device (FAudioDevice): a procedural wave plays what is queued into it
// for as long as the component plays. Made and driven on the game thread; stopping, unregistering or destroying
// the component takes its voice off the device.
#pragma once

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"

#include <memory>

class USoundBase;
struct FAudioVoice;

class UAudioComponent : public USceneComponent
{
	GENERATED_CLASS(UAudioComponent, USceneComponent)

public:
	USoundBase* Sound = nullptr;

	void SetSound(USoundBase* NewSound);
	// Starts the audio device when it is not running yet. A sound that is not a procedural wave, or a device that
	// cannot start, leaves the component silent (IsPlaying false).
	void Play(float StartTime = 0.0f);
	void Stop();
	bool IsPlaying() const { return Voice != nullptr; }

	virtual void OnUnregister() override;
	virtual void BeginDestroy() override;

private:
	std::shared_ptr<FAudioVoice> Voice;
};
