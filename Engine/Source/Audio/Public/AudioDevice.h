// The process's audio output: a mix thread that, every 10 ms, sums what every playing voice has queued (converted
// to the mix rate with libsamplerate when its rate differs) and writes the block to the output sink chosen by
// au.OutputBackend. Voices are added and removed by audio components on the game thread; the mix thread is the
// only reader of their queues. A voice starts sounding once 40 ms are queued and counts an underrun each time it
// runs dry afterwards (it then waits for 40 ms again).
#pragma once

#include "AudioCaptureSource.h"
#include "AudioOutputSink.h"
#include "CoreTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FProceduralAudioQueue;
struct FAudioVoice;

struct FAudioDeviceStats
{
	int64 FramesMixed = 0;
	int64 Underruns = 0;
	int32 NumVoices = 0;
	// Wall time (Unix nanoseconds) of the first mixed frame; 0 before the device started.
	int64 StartUnixNanoseconds = 0;
};

class FAudioDevice
{
public:
	static constexpr int32 MixSampleRate = 48000;
	static constexpr int32 MixBlockFrames = 480;

	static FAudioDevice& Get();
	~FAudioDevice();

	// Starts the mix thread on the sink the console variables choose (mono for a recording, stereo for a sound
	// card). Nothing when it already runs. False with OutError when the sink cannot be made or opened.
	bool Start(std::string* OutError = nullptr);
	// The same with a given sink; bRunThread false leaves mixing to explicit Mix calls (tests and benchmarks).
	bool StartWithSink(std::unique_ptr<IAudioOutputSink> Sink, int32 NumChannels, bool bRunThread = true);
	// Stops the mix thread and closes the sink (a recording gets its final header). Voices stay registered.
	void Shutdown();
	bool IsRunning() const { return bStarted.load(); }

	std::shared_ptr<FAudioVoice> AddVoice(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 NumChannels);
	// A sound played once: it starts at once (all of it is queued) and leaves the device when it has run out.
	std::shared_ptr<FAudioVoice> AddOneShot(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 NumChannels,
		float Volume);
	void RemoveVoice(const std::shared_ptr<FAudioVoice>& Voice);

	// Mixes NumFrames frames of every voice into Out (interleaved, the device's channels) and writes them to the
	// sink. The mix thread calls it; tests call it directly when no thread runs.
	void MixAndWrite(int32 NumFrames);
	void Mix(float* Out, int32 NumFrames);

	FAudioDeviceStats GetStats() const;
	FAudioStreamFormat GetFormat() const;
	std::string DescribeSink() const;

private:
	FAudioDevice() = default;
	void RunMixThread();
	std::shared_ptr<FAudioVoice> AddVoiceWith(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 NumChannels,
		bool bOneShot, float Volume);

	mutable std::mutex VoicesMutex;
	std::vector<std::shared_ptr<FAudioVoice>> Voices; // guarded by VoicesMutex

	std::mutex LifecycleMutex; // serialises Start and Shutdown
	std::unique_ptr<IAudioOutputSink> Sink; // guarded by LifecycleMutex while stopped; the mix thread's while it runs
	std::thread MixThread; // guarded by LifecycleMutex
	std::atomic<bool> bStarted{false};
	std::atomic<bool> bStopRequested{false};
	std::atomic<int32> NumChannels{1};
	std::atomic<int64> FramesMixed{0};
	std::atomic<int64> Underruns{0};
	std::atomic<int64> StartUnixNanoseconds{0};
	std::vector<float> MixBuffer; // mix thread (or the test calling Mix)
	std::vector<float> VoiceBuffer; // mix thread
	std::string SinkName; // guarded by LifecycleMutex
};
