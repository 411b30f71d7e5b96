#include "AudioOneShot.h"

#include "AudioDevice.h"
#include "SoundWaveProcedural.h"

namespace AudioOneShot
{
bool PlaySoundAtLocation(const UObject* WorldContextObject, USoundWave* Sound, const FVector& Location, float VolumeMultiplier)
{
	if (Sound == nullptr || Sound->GetPcmData().empty() || !FAudioDevice::Get().Start())
	{
		return false;
	}
	// The device's voice owns a copy, so the wave may go while it plays.
	auto Queue = std::make_shared<FProceduralAudioQueue>();
	const std::vector<int16>& Pcm = Sound->GetPcmData();
	Queue->Append(reinterpret_cast<const uint8*>(Pcm.data()), static_cast<int32>(Pcm.size() * sizeof(int16)));
	return FAudioDevice::Get().AddOneShot(std::move(Queue), Sound->GetSampleRate(), Sound->NumChannels, VolumeMultiplier) != nullptr;
}
} // namespace AudioOneShot
