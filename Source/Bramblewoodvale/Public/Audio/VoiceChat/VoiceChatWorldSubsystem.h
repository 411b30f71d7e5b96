// The world's voice: captures the microphone (mixed to mono, converted to 48 kHz with libsamplerate, buffered and
// handed to the game thread in 20 ms chunks through OnAudioDataGenerated), and plays what remote players say (one
// stream per sender: a ring buffer fed by OnAudioDataReceived, a procedural wave and an audio component). The
// content calls it on the game thread; the capture callback runs on the capture thread, the send loop and the
// playback loop on long-running tasks of their own, incoming audio on BackgroundHigh tasks.
#pragma once

#include "Audio/VoiceChat/AudioSampleRingBuffer.h"
#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Engine/TimerHandle.h"
#include "HAL/CriticalSection.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Subsystems/WorldSubsystem.h"
#include "Tasks/Task.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class AActor;
class AWindowsAudioDeviceMonitor;
class FProceduralAudioQueue;
class IAudioCaptureSource;
class UAudioCapture;
class UAudioComponent;
class USoundWaveProcedural;
struct SRC_STATE_tag;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_ThreeParams(FOnAudioDataGenerated, const std::vector<float>&, AudioData, int32, SampleRate, int32,
	NumChannels);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FOnAudioDataReceived, const std::vector<float>&, AudioData, int32, SampleRate, int32,
	NumChannels, const std::string&, PlayerID);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnStreamTimeout, const std::string&, UUID);

// One remote player's playback stream.
struct FAudioTrack
{
	uint8 Version = 1;
	USoundWaveProcedural* SoundWave = nullptr;
	UAudioComponent* AudioComponent = nullptr;
	std::unique_ptr<FAudioSampleRingBuffer> RingBuffer;
	// The wave's sample queue, which the playback loop fills without touching the wave object itself.
	std::shared_ptr<FProceduralAudioQueue> WaveQueue;
	// A start of the component is queued for the game thread, or it was seen playing.
	bool bStartRequested = false;
	// The rate given with the sender's first packet.
	int32 SampleRate = 48000;
};

struct FVoiceChatWorldStats
{
	int64 ChunksGenerated = 0;
	int64 FramesReceived = 0;
	// Received frames whose background task has finished (buffered, dropped or creating a stream).
	int64 FramesEnqueued = 0;
	int64 StreamsCreated = 0;
	int64 StreamTimeouts = 0;
	int64 SamplesFed = 0;
	int64 CaptureBlocks = 0;
	// 20 ms steps the playback loop has taken.
	int64 PlaybackSteps = 0;
	int64 CaptureBlocksDropped = 0;
};

class UVoiceChatWorldSubsystem : public UTickableWorldSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UVoiceChatWorldSubsystem, UTickableWorldSubsystem)

public:
	static constexpr int32 AUDIO_CHUNK_SIZE = 960;
	static constexpr int32 MinFeedSamples = 512;
	static constexpr float RestartDelaySeconds = 0.5f;

	FOnAudioDataGenerated OnAudioDataGenerated;
	FOnAudioDataReceived OnAudioDataReceived;
	FOnStreamTimeout OnStreamTimeout;
	std::atomic<int32> bPlaybackRunning{0};
	float StreamTimeoutThreshold = 2.0f;

	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	virtual void Deinitialize() override;
	virtual void PostSubsystemInit() override;
	virtual bool IsTickable() const override { return false; }

	void StartVoiceChat();
	void StopVoiceChat();
	void PlayVoiceChat();
	void MuteVoiceChat();
	void SetStreamTimeoutThreshold(float InSeconds) { StreamTimeoutThreshold = InSeconds; }

	// Device monitor reactions (bound in PostSubsystemInit).
	void HandleAudioDeviceConnection(const std::string& DeviceID);
	void HandleAudioDeviceDisconnection(const std::string& DeviceID);

	// Capture thread: one block of interleaved samples from the capture object.
	void OnAudioCaptured(const float* Samples, int32 NumSamples);
	// Playback loop steps, also driven directly by tests.
	void ProcessAudioStreams();
	void RemoveTimedOutStreams();
	// trunc(clamp(x, -1, 1) x 32767); NaN becomes 0.
	static int16 ToPcm16(float Sample);
	// The same over a block, as little-endian bytes (2 per sample) for the sound wave.
	static void ToPcm16Bytes(const float* Samples, int32 NumSamples, uint8* OutBytes);

	// Makes capture streams in code instead of from the console variables (tests, benchmarks). Game thread.
	using FCaptureSourceFactory = std::function<std::unique_ptr<IAudioCaptureSource>()>;
	void SetCaptureSourceFactory(FCaptureSourceFactory Factory) { CaptureSourceFactory = std::move(Factory); }

	bool IsCapturing() const { return bIsCapturing.load(); }
	bool IsSendLoopRunning() const { return bSendLoopRunning.load(); }
	bool IsVoiceChatRunning() const { return bVoiceChatIsRunning; }
	bool IsPlaybackEnabled() const { return bPlaybackEnabled.load(); }
	bool IsRestartPending() const;
	UAudioCapture* GetAudioCaptureDevice() const { return AudioCaptureDevice; }
	AWindowsAudioDeviceMonitor* GetAudioDeviceMonitor() const { return AudioDeviceMonitor; }
	FAudioSampleRingBuffer* GetCaptureBuffer() const { return CaptureBuffer.get(); }
	int32 GetNumStreams() const;
	// Samples buffered for a sender (-1 without a stream); case-insensitive id.
	int32 GetStreamBufferedSamples(const std::string& PlayerID) const;
	UAudioComponent* GetStreamComponent(const std::string& PlayerID) const;
	FVoiceChatWorldStats GetStats() const;
	AActor* GetRootActor() const { return RootActor; }
	void SetRootActor(AActor* InRootActor) { RootActor = InRootActor; }

protected:
	UAudioCapture* AudioCaptureDevice = nullptr;

private:
	void CreateAudioCapture();
	// Stops the microphone and the send loop and drops the capture object; the user's intent stays as it is.
	void StopCapture();
	void StopSendLoop();
	void StopPlaybackLoop();
	void RestartVoiceCapture();
	void CaptureSendLoop();
	void PlaybackLoop();
	void BroadcastAudioDataGenerated(const std::vector<float>& Chunk);
	void HandleIncomingAudio(const std::vector<float>& IncomingAudioData, int32 SampleRate, int32 NumChannels, const std::string& PlayerID);
	void EnqueueIncomingAudio(const std::vector<float>& Samples, int32 SampleRate, int32 NumChannels, const std::string& PlayerID);
	void CreateAudioStream(const std::string& Key, int32 SampleRate);
	// StreamLock held.
	void FeedAudioStream(FAudioTrack& Track);

	std::unique_ptr<FAudioSampleRingBuffer> CaptureBuffer;
	mutable FCriticalSection StreamLock;
	int32 TargetNumChannels = 1;
	int32 TargetSampleRate = 48000;
	std::atomic<bool> bIsCapturing{false};
	std::atomic<bool> bSendLoopRunning{false};
	std::atomic<bool> bPlaybackEnabled{false};
	// Keys are lower-cased sender ids.
	std::unordered_map<std::string, FAudioTrack> SoundStreamMap; // guarded by StreamLock
	std::unordered_map<std::string, double> LastStreamActivity; // guarded by StreamLock
	std::unordered_set<std::string> PendingStreams; // guarded by StreamLock: creation queued
	AWindowsAudioDeviceMonitor* AudioDeviceMonitor = nullptr;
	bool bVoiceChatIsRunning = false;
	FTimerHandle RestartTimer;

	// The capture thread's converter; CaptureLock also keeps the format steady while a block is converted.
	std::mutex CaptureLock;
	SRC_STATE_tag* Resampler = nullptr; // guarded by CaptureLock
	int32 LastDeviceSampleRate = 0; // guarded by CaptureLock
	int32 CaptureSampleRate = 0; // guarded by CaptureLock: the open stream's format, copied at start
	int32 CaptureNumChannels = 0; // guarded by CaptureLock
	std::vector<float> MonoBuffer; // guarded by CaptureLock
	std::vector<float> ResampledBuffer; // guarded by CaptureLock

	UE::Tasks::FTask SendLoopTask; // game thread
	UE::Tasks::FTask PlaybackLoopTask; // game thread
	AActor* RootActor = nullptr;
	FCaptureSourceFactory CaptureSourceFactory;

	std::atomic<int64> ChunksGenerated{0};
	std::atomic<int64> FramesReceived{0};
	std::atomic<int64> FramesEnqueued{0};
	std::atomic<int64> StreamsCreated{0};
	std::atomic<int64> StreamTimeouts{0};
	std::atomic<int64> SamplesFed{0};
	std::atomic<int64> CaptureBlocks{0};
	std::atomic<int64> PlaybackSteps{0};
	std::atomic<int64> CaptureBlocksDropped{0};
};
