// Turns captured voice into Opus packets for the relay (message 47) and received packets (message 48) back into
// audio for the world's voice subsystem, with one decoder per sender. CompressAudioData runs where the world
// subsystem broadcasts OnAudioDataGenerated (game thread); HandleAudioNotification on the message parser's
// BackgroundNormal tasks; decoded frames reach OnAudioDataReceived on the game thread. Lock guards the encoder,
// the pending payload and the decoders.
#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Network/Infrastructure/MessageType.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class UGameSessionSubsystem;
class UUDPSubsystem;
class UVoiceChatWorldSubsystem;
struct OpusDecoder;
struct OpusEncoder;

struct FVoiceChatServiceStats
{
	int64 PacketsEncoded = 0;
	int64 PacketsSent = 0;
	int64 MessagesSent = 0;
	int64 SendsRefused = 0;
	int64 PendingPayloadsDropped = 0;
	int64 PayloadsReceived = 0;
	int64 PayloadsDropped = 0;
	int64 PacketsDecoded = 0;
	int64 DecodersCreated = 0;
	int64 DecodersEvicted = 0;
};

class UVoiceChatServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UVoiceChatServiceSubsystem, UGameInstanceSubsystem)

public:
	static constexpr int32 MaximumPayloadSize = 4096;
	static constexpr int32 FlushSize = 212;
	// A payload the transport keeps refusing is dropped once it reaches MaximumPayloadSize or this many packets.
	static constexpr int32 MaxPendingPackets = 100;
	// Senders beyond this many: the one heard least recently loses its decoder.
	static constexpr int32 MaxDecoders = 64;
	static constexpr int32 OpusBitRate = 64000;
	static constexpr int32 OpusComplexity = 10;

	// When true, the local player's own packets (which the relay sends back) are played as well.
	bool bOwnerEcho = false;

	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	virtual void Deinitialize() override;
	virtual void PostSubsystemInit() override;

	// Binds once to the manager's delegates; a different manager replaces the previous one's bindings.
	void SetVoiceChatManager(UVoiceChatWorldSubsystem* InVoiceChatManager);
	void HandleAudioNotification(const std::vector<uint8>& Payload);

	// Replaces the transport (tests): called with every message 47 that would go to the UDP subsystem.
	using FSendFunction = std::function<bool(EMessageType Type, const std::vector<uint8>& Payload)>;
	void SetSendFunctionForTesting(FSendFunction Function);
	// Replaces the session's player id (tests without a session).
	void SetLocalPlayerIdForTesting(std::string PlayerId);

	FVoiceChatServiceStats GetStats() const;
	int32 GetNumDecoders() const;
	bool HasDecoder(const std::string& SenderId) const;
	// Bytes and packets in the payload under construction.
	int32 GetPendingPayloadSize() const;
	int32 GetPendingPacketCount() const;

	void CompressAudioData(const std::vector<float>& InAudioData, int32 SampleRate, int32 NumChannels);
	void CleanupDecoder(const std::string& UUID);

private:
	struct FDecoderEntry
	{
		OpusDecoder* Decoder = nullptr;
		int32 SampleRate = 0;
		int32 NumChannels = 0;
		uint64 LastHeard = 0;
	};

	// Lock held for all of these.
	bool EnsureEncoder(int32 SampleRate);
	void AppendPacket(const uint8* Packet, int32 Size, int32 SampleRate, int32 NumChannels);
	void ResetPendingPayload();
	FDecoderEntry* FindOrCreateDecoder(const std::string& Key, int32 SampleRate, int32 NumChannels);
	void DestroyDecoders();

	std::string GetLocalPlayerId() const;
	bool Send(const std::vector<uint8>& Payload);

	mutable FCriticalSection Lock;
	OpusEncoder* Encoder = nullptr; // guarded by Lock
	std::unordered_map<std::string, FDecoderEntry> Decoders; // guarded by Lock; keys are lower-cased ids
	uint64 DecoderClock = 0; // guarded by Lock
	std::vector<uint8> PendingPayload; // guarded by Lock
	bool bHeaderWritten = false; // guarded by Lock
	int32 HeaderSampleRate = 0; // guarded by Lock
	int32 HeaderChannelCount = 0; // guarded by Lock
	int32 FrameCount = 0; // guarded by Lock
	float FrameDuration = 0.02f;

	TWeakObjectPtr<UVoiceChatWorldSubsystem> VoiceChatManager; // guarded by Lock (set on the game thread, copied by decoders)
	TWeakObjectPtr<UUDPSubsystem> UDPSubsystem;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	FSendFunction SendFunctionForTesting; // set before use, then only read
	std::string LocalPlayerIdForTesting; // set before use, then only read

	std::atomic<int64> PacketsEncoded{0};
	std::atomic<int64> PacketsSent{0};
	std::atomic<int64> MessagesSent{0};
	std::atomic<int64> SendsRefused{0};
	std::atomic<int64> PendingPayloadsDropped{0};
	std::atomic<int64> PayloadsReceived{0};
	std::atomic<int64> PayloadsDropped{0};
	std::atomic<int64> PacketsDecoded{0};
	std::atomic<int64> DecodersCreated{0};
	std::atomic<int64> DecodersEvicted{0};
};
