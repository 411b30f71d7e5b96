// The capture side of the world's voice: capture object, converter, capture buffer and send loop, the start and
// stop of the microphone and the device monitor's reactions. The playback side is VoiceChatPlayback.cpp.
#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "AudioCapture.h"
#include "Audio/VoiceChat/WindowsAudioDeviceMonitor.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "TimerManager.h"

#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <thread>

IMPLEMENT_CLASS(UVoiceChatWorldSubsystem);

void UVoiceChatWorldSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	TargetNumChannels = 1;
	TargetSampleRate = 48000;
	// Room for 192000 samples, which is four seconds of the 48 kHz mono audio that OnAudioCaptured
	// stores here.
	CaptureBuffer = std::make_unique<FAudioSampleRingBuffer>(96000.0f, 1, 2.0f);
	std::lock_guard Lock(CaptureLock);
	Resampler = nullptr;
	LastDeviceSampleRate = 0;
}

void UVoiceChatWorldSubsystem::PostSubsystemInit()
{
	CreateAudioCapture();
	UWorld* World = GetWorld();
	if (World != nullptr && AudioDeviceMonitor == nullptr)
	{
		AudioDeviceMonitor = World->SpawnActor<AWindowsAudioDeviceMonitor>();
		if (AudioDeviceMonitor != nullptr)
		{
			AudioDeviceMonitor->OnAudioDeviceConnected.AddDynamic(this, &UVoiceChatWorldSubsystem::HandleAudioDeviceConnection);
			AudioDeviceMonitor->OnAudioDeviceDisconnected.AddDynamic(this, &UVoiceChatWorldSubsystem::HandleAudioDeviceDisconnection);
		}
	}
	// There may be no controller or pawn yet. RootActor then stays null and CreateAudioStream
	// registers its components with the world instead.
	APlayerController* Controller = World != nullptr ? World->GetFirstPlayerController() : nullptr;
	RootActor = Controller != nullptr ? Controller->GetPawn() : nullptr;
}

void UVoiceChatWorldSubsystem::Deinitialize()
{
	StopVoiceChat();
	// Both loops end and are joined before anything they use is freed.
	StopSendLoop();
	StopPlaybackLoop();
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearTimer(RestartTimer);
	}
	// StopVoiceChat leaves alone an object that never captured, such as the one PostSubsystemInit
	// creates, so that one is closed here.
	if (AudioCaptureDevice != nullptr)
	{
		AudioCaptureDevice->CloseStream();
		AudioCaptureDevice = nullptr;
	}
	if (AudioDeviceMonitor != nullptr && IsValid(AudioDeviceMonitor))
	{
		AudioDeviceMonitor->OnAudioDeviceConnected.RemoveAll(this);
		AudioDeviceMonitor->OnAudioDeviceDisconnected.RemoveAll(this);
	}
	AudioDeviceMonitor = nullptr;
	// The capture callback and the send loop both use this buffer, so it goes only after the
	// stream is closed and the loop joined.
	CaptureBuffer.reset();
	{
		// The components stop their voices themselves when their owner or this subsystem destroys them.
		FScopeLock Lock(&StreamLock);
		SoundStreamMap.clear();
		LastStreamActivity.clear();
		PendingStreams.clear();
	}
	{
		std::lock_guard Lock(CaptureLock);
		if (Resampler != nullptr)
		{
			src_delete(Resampler);
			Resampler = nullptr;
		}
	}
	Super::Deinitialize();
}

void UVoiceChatWorldSubsystem::CreateAudioCapture()
{
	AudioCaptureDevice = NewObject<UAudioCapture>(this);
	if (AudioCaptureDevice == nullptr)
	{
		return;
	}
	// The capture object never outlives this subsystem's use of it: every path that drops it stops it first, and
	// stopping returns after the last callback.
	AudioCaptureDevice->AddGeneratorDelegate([this](const float* Samples, int32 NumSamples) { OnAudioCaptured(Samples, NumSamples); });
}

void UVoiceChatWorldSubsystem::StartVoiceChat()
{
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearTimer(RestartTimer);
	}
	if (bIsCapturing.load() && AudioCaptureDevice != nullptr && AudioCaptureDevice->IsCapturingAudio())
	{
		// Already on: a second start must not replace the object that holds the open microphone.
		bVoiceChatIsRunning = true;
		return;
	}
	// Each real start begins with a fresh capture object. StopCapture also joins the previous send
	// loop, so two loops never read the buffer at once.
	StopCapture();
	CreateAudioCapture();
	if (!bIsCapturing.load() && AudioCaptureDevice != nullptr && CaptureBuffer)
	{
		// Samples left over from an earlier session would otherwise be sent as the start of this
		// one.
		CaptureBuffer->Reset();
		const bool bOpened = CaptureSourceFactory ? AudioCaptureDevice->OpenCustomAudioStream(CaptureSourceFactory())
												  : AudioCaptureDevice->OpenDefaultAudioStream();
		if (bOpened && !AudioCaptureDevice->IsCapturingAudio())
		{
			{
				// The device format is published before capturing begins, because OnAudioCaptured
				// needs it to split the very first block into frames.
				std::lock_guard Lock(CaptureLock);
				CaptureSampleRate = AudioCaptureDevice->GetSampleRate();
				CaptureNumChannels = AudioCaptureDevice->GetNumChannels();
			}
			// Set before the device starts, since OnAudioCaptured discards blocks while this is
			// false and the first may arrive before StartCapturingAudio returns. A failed start
			// takes it back.
			bIsCapturing.store(true);
			if (AudioCaptureDevice->StartCapturingAudio())
			{
				bSendLoopRunning.store(true);
				TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
				SendLoopTask = UE::Tasks::Launch(
					UE_SOURCE_LOCATION,
					[WeakThis]() {
						// The pin holds the subsystem for as long as the loop runs. If the object
						// is already gone when the task begins, the loop is skipped.
						if (TStrongObjectPtr<UVoiceChatWorldSubsystem> Pinned = WeakThis.Pin())
						{
							Pinned->CaptureSendLoop();
						}
					},
					UE::Tasks::ETaskPriority::BackgroundLow, UE::Tasks::ETaskFlags::LongRunning);
			}
			else
			{
				bIsCapturing.store(false);
			}
		}
	}
	// This records the wish to talk, not success: it is set even when no microphone could be
	// opened, so that a device connected later triggers another attempt.
	bVoiceChatIsRunning = true;
}

void UVoiceChatWorldSubsystem::StopVoiceChat()
{
	// Clearing the timer keeps a restart scheduled by a device change from switching the
	// microphone back on after the user has stopped it.
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearTimer(RestartTimer);
	}
	if (AudioCaptureDevice != nullptr && (bIsCapturing.load() || AudioCaptureDevice->IsCapturingAudio()))
	{
		StopCapture();
	}
	bIsCapturing.store(false);
	bSendLoopRunning.store(false);
	bVoiceChatIsRunning = false;
}

void UVoiceChatWorldSubsystem::StopCapture()
{
	// Cleared first so that callbacks still arriving while the stream closes return at once. The
	// send loop is joined last, when nothing new is being captured.
	bIsCapturing.store(false);
	if (AudioCaptureDevice != nullptr)
	{
		AudioCaptureDevice->CloseStream();
		AudioCaptureDevice->ConditionalBeginDestroy();
		AudioCaptureDevice = nullptr;
	}
	StopSendLoop();
}

void UVoiceChatWorldSubsystem::StopSendLoop()
{
	bSendLoopRunning.store(false);
	// The loop sleeps 10 ms a pass and never waits for the game thread, so this returns quickly.
	SendLoopTask.Wait();
	SendLoopTask = UE::Tasks::FTask();
}

bool UVoiceChatWorldSubsystem::IsRestartPending() const
{
	UWorld* World = GetWorld();
	return World != nullptr && World->GetTimerManager().IsTimerActive(RestartTimer);
}

// bVoiceChatIsRunning is deliberately left as it is, so HandleAudioDeviceConnection can resume the
// capture once a device appears.
void UVoiceChatWorldSubsystem::HandleAudioDeviceDisconnection(const std::string& DeviceID)
{
	bIsCapturing.store(false);
	bSendLoopRunning.store(false);
	StopCapture();
}

void UVoiceChatWorldSubsystem::HandleAudioDeviceConnection(const std::string& DeviceID)
{
	if (!bVoiceChatIsRunning)
	{
		return;
	}
	// The microphone goes off at once and comes back half a second later; the user's wish to talk stays set, and a
	// StopVoiceChat meanwhile cancels the restart.
	StopCapture();
	if (UWorld* World = GetWorld())
	{
		// Setting a timer on the same handle replaces the pending one, so several connections in
		// quick succession end in a single restart, counted from the last of them.
		World->GetTimerManager().SetTimer(RestartTimer, this, &UVoiceChatWorldSubsystem::RestartVoiceCapture, RestartDelaySeconds, false);
	}
}

void UVoiceChatWorldSubsystem::RestartVoiceCapture()
{
	if (bVoiceChatIsRunning)
	{
		StartVoiceChat();
	}
}

// Turns one device block into 48 kHz mono and stores it for CaptureSendLoop. CaptureLock covers
// the format, the scratch buffers and the converter, which StartVoiceChat and Deinitialize also
// touch.
void UVoiceChatWorldSubsystem::OnAudioCaptured(const float* Samples, int32 NumSamples)
{
	if (!bIsCapturing.load() || Samples == nullptr || NumSamples < 1)
	{
		return;
	}
	std::lock_guard Lock(CaptureLock);
	const int32 Rate = CaptureSampleRate;
	const int32 Channels = CaptureNumChannels;
	if (Rate < 1 || Channels < 1 || NumSamples < Channels || !CaptureBuffer)
	{
		CaptureBlocksDropped.fetch_add(1);
		return;
	}
	CaptureBlocks.fetch_add(1);
	// Integer division drops a trailing partial frame: 961 stereo samples make 480 frames.
	const int32 Frames = NumSamples / Channels;
	// Estimates the converter's output, rounded to the nearest frame by doubling, adding a half
	// and halving again. For 480 mono samples at 44100 Hz the exact figure is about 522.45; the
	// doubled value rounds to 1045 and the shift gives 522.
	const float Expected =
		static_cast<float>(NumSamples) / static_cast<float>(Channels * Rate) * static_cast<float>(TargetSampleRate) * 2.0f + 0.5f;
	const int32 ExpectedFrames = static_cast<int32>(std::nearbyint(Expected)) >> 1;

	// Mixed to mono; a sample that is not a number becomes silence, since one NaN in the converter's filter
	// would turn everything after it into NaN too.
	MonoBuffer.resize(static_cast<size_t>(Frames));
	for (int32 Frame = 0; Frame < Frames; ++Frame)
	{
		float Sum = 0.0f;
		for (int32 Channel = 0; Channel < Channels; ++Channel)
		{
			const float Value = Samples[Frame * Channels + Channel];
			Sum += std::isfinite(Value) ? Value : 0.0f;
		}
		// Averaging rather than summing keeps the mix within the range of its inputs: channels of
		// 0.5 and 0.3 give 0.4, where a sum could exceed 1.
		MonoBuffer[Frame] = Channels > 1 ? Sum / static_cast<float>(Channels) : Sum;
	}
	if (Rate == TargetSampleRate)
	{
		CaptureBuffer->Write(MonoBuffer.data(), Frames);
		return;
	}
	// The converter carries filter history from block to block, so it is kept while the rate stays
	// the same; a new one for every block would break the sound at each boundary. A rate change
	// starts over with empty history.
	if (Resampler == nullptr || LastDeviceSampleRate != Rate)
	{
		if (Resampler != nullptr)
		{
			src_delete(Resampler);
		}
		int Error = 0;
		Resampler = src_new(SRC_SINC_BEST_QUALITY, 1, &Error);
		LastDeviceSampleRate = Rate;
		if (Resampler == nullptr)
		{
			LastDeviceSampleRate = 0;
			CaptureBlocksDropped.fetch_add(1);
			return;
		}
	}
	// The converter may release a few more frames than the estimate when it has held some back
	// from earlier blocks; the extra 32 leave room for them.
	ResampledBuffer.resize(static_cast<size_t>(ExpectedFrames + 32));
	SRC_DATA Data{};
	Data.data_in = MonoBuffer.data();
	Data.input_frames = Frames;
	Data.data_out = ResampledBuffer.data();
	Data.output_frames = ExpectedFrames + 32;
	// Zero says that more input follows, so the converter keeps the end of this block as context
	// for the next one.
	Data.end_of_input = 0;
	Data.src_ratio = static_cast<double>(TargetSampleRate) / static_cast<double>(Rate);
	if (src_process(Resampler, &Data) != 0)
	{
		CaptureBlocksDropped.fetch_add(1);
		return;
	}
	// No output is normal while the converter is still filling its filter, so it does not count as
	// a dropped block.
	if (Data.output_frames_gen > 0)
	{
		CaptureBuffer->Write(ResampledBuffer.data(), static_cast<int32>(Data.output_frames_gen));
	}
}

void UVoiceChatWorldSubsystem::CaptureSendLoop()
{
	TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
	std::vector<float> Chunk;
	while (bSendLoopRunning.load())
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		// At most one chunk leaves per pass. Anything short of AUDIO_CHUNK_SIZE stays buffered
		// until later blocks complete it.
		if (CaptureBuffer && CaptureBuffer->Num() >= AUDIO_CHUNK_SIZE && CaptureBuffer->Read(Chunk, AUDIO_CHUNK_SIZE))
		{
			// The lambda takes its own copy of the chunk, because the loop reuses the vector on a
			// later pass, possibly before the game thread gets to this one.
			AsyncTask(ENamedThreads::GameThread, [WeakThis, Chunk]() {
				if (UVoiceChatWorldSubsystem* Self = WeakThis.Get())
				{
					Self->BroadcastAudioDataGenerated(Chunk);
				}
			});
		}
	}
}

void UVoiceChatWorldSubsystem::BroadcastAudioDataGenerated(const std::vector<float>& Chunk)
{
	// With no listener the chunk is discarded and not counted, so ChunksGenerated reflects
	// broadcasts rather than chunks read.
	if (!OnAudioDataGenerated.IsBound())
	{
		return;
	}
	ChunksGenerated.fetch_add(1);
	OnAudioDataGenerated.Broadcast(Chunk, TargetSampleRate, TargetNumChannels);
}

FVoiceChatWorldStats UVoiceChatWorldSubsystem::GetStats() const
{
	// The counters are loaded one after another, not as a single snapshot. A frame finishing
	// between two loads can make FramesEnqueued exceed FramesReceived.
	FVoiceChatWorldStats Stats;
	Stats.ChunksGenerated = ChunksGenerated.load();
	Stats.FramesReceived = FramesReceived.load();
	Stats.FramesEnqueued = FramesEnqueued.load();
	Stats.StreamsCreated = StreamsCreated.load();
	Stats.StreamTimeouts = StreamTimeouts.load();
	Stats.SamplesFed = SamplesFed.load();
	Stats.CaptureBlocks = CaptureBlocks.load();
	Stats.PlaybackSteps = PlaybackSteps.load();
	Stats.CaptureBlocksDropped = CaptureBlocksDropped.load();
	return Stats;
}
