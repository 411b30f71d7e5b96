// Fixtures for the voice tests: a game instance with the voice-chat service and a begun world with the voice world
// subsystem (wired as the content wires them, the service sending into a recording function), a tone generator
// and a Goertzel filter to measure how much of a frequency a signal holds. Test thread (= game thread).
#pragma once

#include "Async/TaskGraphInterfaces.h"
#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Network/Services/Communication/VoiceChatServiceSubsystem.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace VoiceTest
{
inline std::vector<float> Tone(float FrequencyHz, int32 SampleRate, int32 NumChannels, int32 NumFrames, float Amplitude = 0.5f,
	int64 FirstFrame = 0)
{
	std::vector<float> Samples(static_cast<size_t>(NumFrames) * NumChannels);
	for (int32 Frame = 0; Frame < NumFrames; ++Frame)
	{
		const float Value = Amplitude *
			static_cast<float>(std::sin(2.0 * std::numbers::pi * FrequencyHz * static_cast<double>(FirstFrame + Frame) / SampleRate));
		for (int32 Channel = 0; Channel < NumChannels; ++Channel)
		{
			Samples[static_cast<size_t>(Frame) * NumChannels + Channel] = Value;
		}
	}
	return Samples;
}

// Power of one frequency in Samples (mono), normalised by the length.
inline double Goertzel(const std::vector<float>& Samples, float FrequencyHz, int32 SampleRate)
{
	const double Coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * FrequencyHz / SampleRate);
	double Previous = 0.0;
	double BeforePrevious = 0.0;
	for (float Sample : Samples)
	{
		const double Current = Sample + Coefficient * Previous - BeforePrevious;
		BeforePrevious = Previous;
		Previous = Current;
	}
	const double Power = Previous * Previous + BeforePrevious * BeforePrevious - Coefficient * Previous * BeforePrevious;
	return Power / (static_cast<double>(Samples.size()) * Samples.size());
}

class FVoiceTestWorld
{
public:
	FVoiceTestWorld()
	{
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses({UVoiceChatServiceSubsystem::StaticClass()});
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "VoiceTestWorld",
			std::vector<UClass*>{UVoiceChatWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Voice = World->GetSubsystem<UVoiceChatWorldSubsystem>();
		Service = GameInstance->GetSubsystem<UVoiceChatServiceSubsystem>();
		Service->SetLocalPlayerIdForTesting(LocalId);
		Service->SetSendFunctionForTesting([this](EMessageType Type, const std::vector<uint8>& Payload) {
			std::lock_guard Lock(SentMutex);
			Sent.push_back(Payload);
			return bAcceptSends;
		});
		Voice->PostSubsystemInit();
		Service->SetVoiceChatManager(Voice);
	}
	~FVoiceTestWorld()
	{
		World->DestroyWorld();
		GameInstance->Shutdown();
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
		GameInstance->ConditionalBeginDestroy();
	}
	std::vector<std::vector<uint8>> TakeSent()
	{
		std::lock_guard Lock(SentMutex);
		return std::exchange(Sent, {});
	}
	void Tick(float DeltaSeconds) { World->Tick(LEVELTICK_All, DeltaSeconds); }

	static constexpr const char* LocalId = "0123456789ABCDEF0123456789ABCDEF";
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	UVoiceChatWorldSubsystem* Voice = nullptr;
	UVoiceChatServiceSubsystem* Service = nullptr;
	bool bAcceptSends = true;

private:
	std::mutex SentMutex;
	std::vector<std::vector<uint8>> Sent; // guarded by SentMutex
};
} // namespace VoiceTest
