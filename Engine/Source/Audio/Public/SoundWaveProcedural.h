// Sounds the game fills while they play: the game queues 16-bit PCM (QueueAudio, any thread) and the audio
// device's mix thread takes it out as it plays. The queue lives in an FProceduralAudioQueue the playing voice
// shares, so a wave destroyed on the game thread never leaves the mix thread reading freed memory.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class ESoundGroup : uint8
{
	Default,
	Effects,
	UI,
	Music,
	Voice,
};

// Engine duration for sounds that play until stopped.
constexpr float INDEFINITELY_LOOPING_DURATION = 10000.0f;

class USoundBase : public UObject
{
	GENERATED_CLASS(USoundBase, UObject)

public:
	float Duration = 0.0f;
};

class USoundWave : public USoundBase
{
	GENERATED_CLASS(USoundWave, USoundBase)

public:
	int32 NumChannels = 1;
	ESoundGroup SoundGroup = ESoundGroup::Default;
	bool bLooping = false;

	int32 GetSampleRate() const { return SampleRate; }
	virtual void SetSampleRate(int32 InSampleRate) { SampleRate = InSampleRate; }

	// The whole sound as interleaved 16-bit samples (sounds loaded from files; procedural waves keep none).
	void SetPcmData(std::vector<int16> Samples, int32 InSampleRate, int32 InNumChannels);
	const std::vector<int16>& GetPcmData() const { return PcmData; }
	// A wave with a WAV file's samples (any rate and channel count libsndfile reads); null when it cannot be read.
	static USoundWave* LoadFromWavFile(const std::string& Path, UObject* Outer = nullptr);

protected:
	int32 SampleRate = 44100;
	std::vector<int16> PcmData;
};

// Samples waiting to be played, shared between the wave (writer) and its voice (reader). Any thread.
class FProceduralAudioQueue
{
public:
	void Append(const uint8* Bytes, int32 NumBytes);
	// Up to MaxSamples samples as floats in [-1, 1); returns how many were taken.
	int32 Take(float* Out, int32 MaxSamples);
	int32 GetNumSamples() const;
	void Reset();

private:
	mutable std::mutex Mutex;
	std::deque<int16> Samples; // guarded by Mutex
	uint8 PendingByte = 0; // guarded by Mutex: the first half of a sample split across two QueueAudio calls
	bool bHasPendingByte = false;
};

class USoundWaveProcedural : public USoundWave
{
	GENERATED_CLASS(USoundWaveProcedural, USoundWave)

public:
	USoundWaveProcedural();

	// Little-endian 16-bit PCM in the wave's channel layout. Any thread.
	void QueueAudio(const uint8* AudioData, int32 BufferSize);
	int32 GetAvailableAudioByteCount() const;
	void ResetAudio();

	const std::shared_ptr<FProceduralAudioQueue>& GetQueue() const { return Queue; }

private:
	std::shared_ptr<FProceduralAudioQueue> Queue;
};
