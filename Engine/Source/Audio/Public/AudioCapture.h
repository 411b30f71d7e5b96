// Microphone capture as the game sees it: UAudioGenerator hands every captured block (interleaved floats) to the
// delegates added to it, and UAudioCapture opens a capture stream from the back end au.CaptureBackend chooses.
// Open, start and stop on the game thread; the delegates run on the back end's capture thread.
#pragma once

#include "AudioCaptureSource.h"
#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FAudioGeneratorHandle
{
	int32 Id = -1;
	bool IsValid() const { return Id >= 0; }
};

using FOnAudioGenerate = std::function<void(const float* InAudio, int32 NumSamples)>;

class UAudioGenerator : public UObject
{
	GENERATED_CLASS(UAudioGenerator, UObject)

public:
	FAudioGeneratorHandle AddGeneratorDelegate(FOnAudioGenerate InFunction);
	void RemoveGeneratorDelegate(FAudioGeneratorHandle InHandle);
	int32 GetSampleRate() const { return Format.SampleRate; }
	int32 GetNumChannels() const { return Format.NumChannels; }

protected:
	// Capture thread.
	void OnGeneratedAudio(const float* AudioData, int32 NumSamples);

	FAudioStreamFormat Format; // set by the game thread before the stream starts

private:
	std::mutex DelegatesMutex; // held while the delegates run, so a removed one never runs afterwards
	std::vector<std::pair<int32, FOnAudioGenerate>> Delegates; // guarded by DelegatesMutex
	int32 NextId = 0; // guarded by DelegatesMutex
};

class UAudioCapture : public UAudioGenerator
{
	GENERATED_CLASS(UAudioCapture, UAudioGenerator)

public:
	// The default device of the chosen back end. False (and nothing open) when it cannot be opened.
	bool OpenDefaultAudioStream();
	// A PortAudio input by friendly name; the file and signal back ends have one device and ignore the name.
	bool OpenAudioStream(const std::string& DeviceName);
	// A stream made by the caller (tests, or a back end chosen in code).
	bool OpenCustomAudioStream(std::unique_ptr<IAudioCaptureSource> Source);
	bool IsStreamOpen() const { return Source != nullptr; }
	bool IsCapturingAudio() const;
	bool StartCapturingAudio();
	// Returns once the last block has been delivered.
	void StopCapturingAudio();
	void CloseStream();
	std::string DescribeStream() const;

	virtual void BeginDestroy() override;

private:
	std::unique_ptr<IAudioCaptureSource> Source;
};
