// The playback side of UVoiceChatWorldSubsystem: one stream per remote sender, fed every 20 ms by the playback
// loop and removed after StreamTimeoutThreshold seconds of silence.
#include "Async/TaskGraphInterfaces.h"
#include "AudioComponent.h"
#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "HAL/PlatformTime.h"
#include "Misc/StringUtils.h"
#include "SoundWaveProcedural.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <cmath>
#include <thread>

namespace
{
constexpr double PlaybackStepSeconds = 0.02;
constexpr int32 MaxFeedSamples = 960;
constexpr float CatchUpSeconds = 0.2f;
} // namespace

int16 UVoiceChatWorldSubsystem::ToPcm16(float Sample)
{
	if (std::isnan(Sample))
	{
		return 0;
	}
	return static_cast<int16>(std::clamp(Sample, -1.0f, 1.0f) * 32767.0f);
}

void UVoiceChatWorldSubsystem::ToPcm16Bytes(const float* Samples, int32 NumSamples, uint8* OutBytes)
{
	// Converted in blocks of int16 and copied out: a loop the compiler vectorises (no calls, selects for NaN and
	// the clamp), and on a little-endian machine the int16 image is the wave's byte order already.
	static_assert(std::endian::native == std::endian::little);
	int16 Block[256];
	for (int32 Start = 0; Start < NumSamples; Start += 256)
	{
		const int32 Count = std::min(256, NumSamples - Start);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			float Value = Samples[Start + Index];
			Value = Value == Value ? Value : 0.0f;
			Value = Value < -1.0f ? -1.0f : (Value > 1.0f ? 1.0f : Value);
			Block[Index] = static_cast<int16>(Value * 32767.0f);
		}
		std::memcpy(OutBytes + Start * 2, Block, static_cast<size_t>(Count) * 2);
	}
}

void UVoiceChatWorldSubsystem::PlayVoiceChat()
{
	if (!OnAudioDataReceived.IsBound())
	{
		OnAudioDataReceived.AddDynamic(this, &UVoiceChatWorldSubsystem::HandleIncomingAudio);
	}
	bPlaybackEnabled.store(true);
	if (bPlaybackRunning.load() == 0)
	{
		// A loop told to end by MuteVoiceChat may still be in its last pass; it is joined so only one runs.
		PlaybackLoopTask.Wait();
		bPlaybackRunning.store(1);
		TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
		PlaybackLoopTask = UE::Tasks::Launch(
			UE_SOURCE_LOCATION,
			[WeakThis]() {
				if (TStrongObjectPtr<UVoiceChatWorldSubsystem> Pinned = WeakThis.Pin())
				{
					Pinned->PlaybackLoop();
				}
			},
			UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
	}
}

void UVoiceChatWorldSubsystem::MuteVoiceChat()
{
	OnAudioDataReceived.Clear();
	bPlaybackEnabled.store(false);
	bPlaybackRunning.store(0);
}

void UVoiceChatWorldSubsystem::StopPlaybackLoop()
{
	bPlaybackRunning.store(0);
	bPlaybackEnabled.store(false);
	PlaybackLoopTask.Wait();
	PlaybackLoopTask = UE::Tasks::FTask();
}

void UVoiceChatWorldSubsystem::PlaybackLoop()
{
	double Previous = FPlatformTime::Seconds();
	double Accumulated = 0.0;
	while (bPlaybackRunning.load() != 0)
	{
		const double Now = FPlatformTime::Seconds();
		Accumulated += Now - Previous;
		if (Accumulated >= PlaybackStepSeconds)
		{
			if (bPlaybackEnabled.load())
			{
				ProcessAudioStreams();
			}
			RemoveTimedOutStreams();
			Accumulated -= PlaybackStepSeconds;
			PlaybackSteps.fetch_add(1);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		Previous = Now;
	}
}

void UVoiceChatWorldSubsystem::HandleIncomingAudio(const std::vector<float>& IncomingAudioData, int32 SampleRate, int32 NumChannels,
	const std::string& PlayerID)
{
	FramesReceived.fetch_add(1);
	TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakThis, IncomingAudioData, SampleRate, NumChannels, PlayerID]() {
			if (TStrongObjectPtr<UVoiceChatWorldSubsystem> Pinned = WeakThis.Pin())
			{
				Pinned->EnqueueIncomingAudio(IncomingAudioData, SampleRate, NumChannels, PlayerID);
			}
		},
		UE::Tasks::ETaskPriority::BackgroundHigh);
}

void UVoiceChatWorldSubsystem::EnqueueIncomingAudio(const std::vector<float>& Samples, int32 SampleRate, int32 NumChannels,
	const std::string& PlayerID)
{
	// Counted however the frame ends, so observers can tell when every received frame has been handled.
	struct FCountOnExit
	{
		std::atomic<int64>& Counter;
		~FCountOnExit() { Counter.fetch_add(1); }
	} CountOnExit{FramesEnqueued};
	if (SampleRate < 1000 || SampleRate > 384000 || Samples.empty())
	{
		return;
	}
	const std::string Key = FStringUtils::ToLower(PlayerID);
	FScopeLock Lock(&StreamLock);
	auto Found = SoundStreamMap.find(Key);
	if (Found == SoundStreamMap.end())
	{
		// One creation per sender however many packets arrive before it runs; these samples are dropped.
		if (PendingStreams.insert(Key).second)
		{
			TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
			AsyncTask(ENamedThreads::GameThread, [WeakThis, Key, SampleRate]() {
				if (UVoiceChatWorldSubsystem* Self = WeakThis.Get())
				{
					Self->CreateAudioStream(Key, SampleRate);
				}
			});
		}
		return;
	}
	if (Found->second.RingBuffer)
	{
		Found->second.RingBuffer->Write(Samples.data(), static_cast<int32>(Samples.size()));
		LastStreamActivity[Key] = FPlatformTime::Seconds();
	}
}

void UVoiceChatWorldSubsystem::CreateAudioStream(const std::string& Key, int32 SampleRate)
{
	{
		FScopeLock Lock(&StreamLock);
		PendingStreams.erase(Key);
		if (SoundStreamMap.contains(Key))
		{
			return;
		}
	}
	USoundWaveProcedural* Wave = NewObject<USoundWaveProcedural>(this);
	if (Wave != nullptr)
	{
		Wave->SetSampleRate(SampleRate);
		Wave->NumChannels = 1;
		Wave->Duration = INDEFINITELY_LOOPING_DURATION;
		Wave->SoundGroup = ESoundGroup::Voice;
		Wave->bLooping = false;
	}
	// Without a root actor the component belongs to this subsystem and is registered with the world directly.
	UObject* Outer = RootActor != nullptr && IsValid(RootActor) ? static_cast<UObject*>(RootActor) : this;
	UAudioComponent* Component = NewObject<UAudioComponent>(Outer);
	if (Component != nullptr)
	{
		Component->bAutoActivate = true;
		Component->SetSound(Wave);
		if (RootActor != nullptr && IsValid(RootActor))
		{
			Component->RegisterComponent();
		}
		else if (GetWorld() != nullptr)
		{
			Component->RegisterComponentWithWorld(GetWorld());
		}
	}
	FAudioTrack Track;
	Track.Version = 1;
	Track.SoundWave = Wave;
	Track.AudioComponent = Component;
	Track.RingBuffer = std::make_unique<FAudioSampleRingBuffer>(static_cast<float>(SampleRate), 1, 2.0f);
	Track.WaveQueue = Wave != nullptr ? Wave->GetQueue() : nullptr;
	Track.SampleRate = SampleRate;
	FScopeLock Lock(&StreamLock);
	SoundStreamMap[Key] = std::move(Track);
	LastStreamActivity[Key] = FPlatformTime::Seconds();
	StreamsCreated.fetch_add(1);
}

void UVoiceChatWorldSubsystem::ProcessAudioStreams()
{
	FScopeLock Lock(&StreamLock);
	for (auto& [Key, Track] : SoundStreamMap)
	{
		FeedAudioStream(Track);
	}
}

void UVoiceChatWorldSubsystem::FeedAudioStream(FAudioTrack& Track)
{
	if (!Track.RingBuffer || !Track.WaveQueue)
	{
		return;
	}
	const int32 Buffered = Track.RingBuffer->Num();
	if (Buffered < MinFeedSamples)
	{
		return;
	}
	// One frame per step keeps pace with a sender but can never win back time: every packet that came late, or a
	// step the loop missed, would stay in the delay for good. A stream more than CatchUpSeconds behind gets a
	// second frame per step until it is back under.
	int32 Take = std::min(Buffered, MaxFeedSamples);
	if (Buffered > static_cast<int32>(static_cast<float>(Track.SampleRate) * CatchUpSeconds))
	{
		Take = 2 * MaxFeedSamples;
	}
	std::vector<float> Samples;
	if (!Track.RingBuffer->Read(Samples, Take))
	{
		return;
	}
	std::vector<uint8> Pcm(Samples.size() * 2);
	ToPcm16Bytes(Samples.data(), static_cast<int32>(Samples.size()), Pcm.data());
	Track.WaveQueue->Append(Pcm.data(), static_cast<int32>(Pcm.size()));
	SamplesFed.fetch_add(static_cast<int64>(Samples.size()));
	if (Track.AudioComponent != nullptr && !Track.bStartRequested)
	{
		Track.bStartRequested = true;
		TWeakObjectPtr<UAudioComponent> WeakComponent(Track.AudioComponent);
		AsyncTask(ENamedThreads::GameThread, [WeakComponent]() {
			UAudioComponent* Component = WeakComponent.Get();
			if (Component != nullptr && !Component->IsPlaying())
			{
				Component->Play(0.0f);
			}
		});
	}
}

void UVoiceChatWorldSubsystem::RemoveTimedOutStreams()
{
	struct FRemoved
	{
		std::string Key;
		TWeakObjectPtr<UAudioComponent> Component;
	};
	std::vector<FRemoved> Removed;
	{
		FScopeLock Lock(&StreamLock);
		const double Now = FPlatformTime::Seconds();
		for (auto It = LastStreamActivity.begin(); It != LastStreamActivity.end();)
		{
			auto Stream = SoundStreamMap.find(It->first);
			if (Now - It->second > StreamTimeoutThreshold && Stream != SoundStreamMap.end())
			{
				Removed.push_back(FRemoved{It->first, TWeakObjectPtr<UAudioComponent>(Stream->second.AudioComponent)});
				SoundStreamMap.erase(Stream);
				It = LastStreamActivity.erase(It);
			}
			else
			{
				++It;
			}
		}
	}
	TWeakObjectPtr<UVoiceChatWorldSubsystem> WeakThis(this);
	for (FRemoved& Entry : Removed)
	{
		StreamTimeouts.fetch_add(1);
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Entry]() {
			if (UVoiceChatWorldSubsystem* Self = WeakThis.Get())
			{
				Self->OnStreamTimeout.Broadcast(Entry.Key);
			}
			if (UAudioComponent* Component = Entry.Component.Get())
			{
				Component->Stop();
				Component->DestroyComponent();
			}
		});
	}
}

int32 UVoiceChatWorldSubsystem::GetNumStreams() const
{
	FScopeLock Lock(&StreamLock);
	return static_cast<int32>(SoundStreamMap.size());
}

int32 UVoiceChatWorldSubsystem::GetStreamBufferedSamples(const std::string& PlayerID) const
{
	FScopeLock Lock(&StreamLock);
	auto Found = SoundStreamMap.find(FStringUtils::ToLower(PlayerID));
	if (Found == SoundStreamMap.end() || !Found->second.RingBuffer)
	{
		return -1;
	}
	return Found->second.RingBuffer->Num();
}

UAudioComponent* UVoiceChatWorldSubsystem::GetStreamComponent(const std::string& PlayerID) const
{
	FScopeLock Lock(&StreamLock);
	auto Found = SoundStreamMap.find(FStringUtils::ToLower(PlayerID));
	return Found == SoundStreamMap.end() ? nullptr : Found->second.AudioComponent;
}
