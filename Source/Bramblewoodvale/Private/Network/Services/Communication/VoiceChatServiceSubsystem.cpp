/*
 * Carries voice between the world's voice chat manager and the relay, using Opus in both
 * directions. Captured samples arrive through the manager's delegate, are cut into frames, encoded
 * and gathered into one pending payload that is sent once it is large enough. Incoming payloads
 * are checked, decoded with a decoder kept per sender, and broadcast to the manager on the game
 * thread. Lock guards the encoder, the decoders, the pending payload and the manager pointer,
 * because capture, network and game thread work can overlap; the statistics are atomics.
 */
#include "Network/Services/Communication/VoiceChatServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"
#include "Engine/GameInstance.h"
#include "Misc/StringUtils.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Services/Communication/VoicePayload.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"

#include <opus.h>

IMPLEMENT_CLASS(UVoiceChatServiceSubsystem);

namespace
{
// Frame length in samples per channel: rate x 0.02 in single precision, truncated.
int32 FrameLength(int32 SampleRate, float FrameDuration)
{
	return static_cast<int32>(static_cast<float>(SampleRate) * FrameDuration);
}
} // namespace

void UVoiceChatServiceSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	FScopeLock ScopeLock(&Lock);
	Encoder = nullptr;
	VoiceChatManager = nullptr;
}

// The message handler and the manager's delegates are detached first, as both lead back into this
// object; the codec state they use is freed afterwards.
void UVoiceChatServiceSubsystem::Deinitialize()
{
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GetGameInstance()))
	{
		Parser->UnregisterMessageHandlers(this);
	}
	SetVoiceChatManager(nullptr);
	{
		FScopeLock ScopeLock(&Lock);
		if (Encoder != nullptr)
		{
			opus_encoder_destroy(Encoder);
			Encoder = nullptr;
		}
		DestroyDecoders();
		ResetPendingPayload();
	}
	Super::Deinitialize();
}

void UVoiceChatServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	UDPSubsystem = UGameInstance::GetSubsystem<UUDPSubsystem>(GameInstance);
	GameSessionSubsystem = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GameInstance))
	{
		// The handler captures a raw this, so it has to be unregistered in Deinitialize; passing
		// this as the owner is what makes that possible.
		Parser->RegisterMessageHandler(EMessageType::CLIENT_AUDIO_NOTIFICATION_UDP, this,
			[this](const std::vector<uint8>& Payload) { HandleAudioNotification(Payload); });
	}
}

// Moves the delegate bindings from the old manager to the new one; null just unbinds. The pointer
// is swapped under Lock, but the delegates are touched after it is released, since the bound
// handlers take Lock themselves.
void UVoiceChatServiceSubsystem::SetVoiceChatManager(UVoiceChatWorldSubsystem* InVoiceChatManager)
{
	UVoiceChatWorldSubsystem* Previous = nullptr;
	{
		FScopeLock ScopeLock(&Lock);
		Previous = VoiceChatManager.Get();
		if (Previous == InVoiceChatManager)
		{
			// Binding again would encode every chunk twice.
			return;
		}
		VoiceChatManager = InVoiceChatManager;
	}
	if (Previous != nullptr)
	{
		Previous->OnAudioDataGenerated.RemoveAll(this);
		Previous->OnStreamTimeout.RemoveAll(this);
	}
	if (InVoiceChatManager != nullptr)
	{
		InVoiceChatManager->OnAudioDataGenerated.AddDynamic(this, &UVoiceChatServiceSubsystem::CompressAudioData);
		InVoiceChatManager->OnStreamTimeout.AddDynamic(this, &UVoiceChatServiceSubsystem::CleanupDecoder);
	}
}

void UVoiceChatServiceSubsystem::SetSendFunctionForTesting(FSendFunction Function)
{
	SendFunctionForTesting = std::move(Function);
}

void UVoiceChatServiceSubsystem::SetLocalPlayerIdForTesting(std::string PlayerId)
{
	LocalPlayerIdForTesting = std::move(PlayerId);
}

// Empty when neither a test ID nor a session is available; the echo check in
// HandleAudioNotification is then skipped.
std::string UVoiceChatServiceSubsystem::GetLocalPlayerId() const
{
	if (!LocalPlayerIdForTesting.empty())
	{
		return LocalPlayerIdForTesting;
	}
	const TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	return Session ? Session->GetUUID() : std::string();
}

// A test function replaces the transport completely. Otherwise false means that the UDP subsystem
// is gone or refused the message, and the caller still has its payload.
bool UVoiceChatServiceSubsystem::Send(const std::vector<uint8>& Payload)
{
	if (SendFunctionForTesting)
	{
		return SendFunctionForTesting(EMessageType::CLIENT_AUDIO_PACKET_UDP, Payload);
	}
	const TStrongObjectPtr<UUDPSubsystem> UDP = UDPSubsystem.Pin();
	return UDP && UDP->QueueOutgoingMessage(EMessageType::CLIENT_AUDIO_PACKET_UDP, Payload);
}

// Creates the encoder on first use and keeps it across chunks, because Opus carries state from one
// frame to the next. Call with Lock held. After a failure Encoder is null again, so the next chunk
// retries.
bool UVoiceChatServiceSubsystem::EnsureEncoder(int32 SampleRate)
{
	if (Encoder != nullptr)
	{
		return true;
	}
	const int32 EncoderRate = VoicePayload::IsOpusSampleRate(SampleRate) ? SampleRate : 48000;
	int Error = OPUS_OK;
	Encoder = opus_encoder_create(EncoderRate, 1, OPUS_APPLICATION_VOIP, &Error);
	if (Encoder == nullptr || Error != OPUS_OK)
	{
		if (Encoder != nullptr)
		{
			opus_encoder_destroy(Encoder);
		}
		Encoder = nullptr;
		return false;
	}
	opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(OpusBitRate));
	opus_encoder_ctl(Encoder, OPUS_SET_COMPLEXITY(OpusComplexity));
	opus_encoder_ctl(Encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
	return true;
}

void UVoiceChatServiceSubsystem::CompressAudioData(const std::vector<float>& InAudioData, int32 SampleRate, int32 NumChannels)
{
	FScopeLock ScopeLock(&Lock);
	if (InAudioData.empty() || InAudioData.size() % 2 != 0)
	{
		return;
	}
	// Below 50 Hz a frame would hold no samples; far above any device rate the frame buffer would be huge.
	const int32 Frame = FrameLength(SampleRate, FrameDuration);
	if (Frame < 1 || SampleRate > 384000)
	{
		return;
	}
	if (!EnsureEncoder(SampleRate))
	{
		return;
	}
	// Rounds up so that a partial last frame is kept. At 48000 Hz a frame is 960 samples, so 2000
	// samples give 3 frames, the last with 80 samples and 880 zeros.
	const size_t NumFrames = (InAudioData.size() + Frame - 1) / Frame;
	std::vector<float> Padded(static_cast<size_t>(Frame));
	std::vector<uint8> Packet(static_cast<size_t>(Frame) * 4);
	for (size_t Index = 0; Index < NumFrames; ++Index)
	{
		const size_t Start = Index * Frame;
		const size_t Count = std::min<size_t>(Frame, InAudioData.size() - Start);
		std::copy(InAudioData.begin() + Start, InAudioData.begin() + Start + Count, Padded.begin());
		// Opus needs a full frame, and Padded is reused, so without the fill a short last frame
		// would carry samples of the frame before it.
		std::fill(Padded.begin() + Count, Padded.end(), 0.0f);
		const opus_int32 Bytes = opus_encode_float(Encoder, Padded.data(), Frame, Packet.data(), static_cast<opus_int32>(Packet.size()));
		// A failed encode gives up the rest of this chunk; packets already appended stay pending.
		if (Bytes <= 0)
		{
			return;
		}
		PacketsEncoded.fetch_add(1);
		AppendPacket(Packet.data(), Bytes, SampleRate, 1);
	}
}

void UVoiceChatServiceSubsystem::ResetPendingPayload()
{
	PendingPayload.clear();
	bHeaderWritten = false;
	FrameCount = 0;
}

// Adds one encoded packet to the pending payload and sends it when FlushSize is reached. Call with
// Lock held. Packets below that size wait for later audio, as no timer flushes them.
void UVoiceChatServiceSubsystem::AppendPacket(const uint8* Packet, int32 Size, int32 SampleRate, int32 NumChannels)
{
	if (!bHeaderWritten || SampleRate != HeaderSampleRate || NumChannels != HeaderChannelCount)
	{
		// WriteHeader clears the buffer, so a format change discards packets still pending under
		// the old format; one header cannot describe both.
		VoicePayload::WriteHeader(PendingPayload, GetLocalPlayerId(), SampleRate, NumChannels);
		bHeaderWritten = true;
		FrameCount = 0;
		HeaderSampleRate = SampleRate;
		HeaderChannelCount = NumChannels;
	}
	VoicePayload::AppendPacket(PendingPayload, Packet, Size);
	++FrameCount;
	if (PendingPayload.size() < static_cast<size_t>(FlushSize))
	{
		return;
	}
	// The header was written with a count of 0, so the real number is patched in just before
	// sending. After a refused send the payload grows with the next packet, and the count is
	// written again.
	VoicePayload::SetPacketCount(PendingPayload, FrameCount);
	if (Send(PendingPayload))
	{
		MessagesSent.fetch_add(1);
		PacketsSent.fetch_add(FrameCount);
		ResetPendingPayload();
		return;
	}
	SendsRefused.fetch_add(1);
	// A transport that keeps refusing must not make the payload grow without end; past the size a datagram may
	// carry, or the packet count a receiver accepts, the audio is too old to be worth sending anyway.
	if (PendingPayload.size() >= static_cast<size_t>(MaximumPayloadSize) || FrameCount >= MaxPendingPackets)
	{
		PendingPayloadsDropped.fetch_add(1);
		ResetPendingPayload();
	}
}

// Call with Lock held, and use the returned pointer only while holding it, since CleanupDecoder or
// an eviction may free the entry. Null means that Opus could not create a decoder.
UVoiceChatServiceSubsystem::FDecoderEntry* UVoiceChatServiceSubsystem::FindOrCreateDecoder(const std::string& Key, int32 SampleRate,
	int32 NumChannels)
{
	auto Found = Decoders.find(Key);
	if (Found != Decoders.end())
	{
		if (Found->second.SampleRate == SampleRate && Found->second.NumChannels == NumChannels)
		{
			Found->second.LastHeard = ++DecoderClock;
			return &Found->second;
		}
		// A sender that changes its format gets a decoder made for it; the old one would size frames wrongly.
		opus_decoder_destroy(Found->second.Decoder);
		Decoders.erase(Found);
	}
	if (static_cast<int32>(Decoders.size()) >= MaxDecoders)
	{
		// DecoderClock rises on every use, so the smallest LastHeard marks the sender unheard for
		// longest. With stamps 7, 3 and 9, the one with 3 is evicted.
		auto Oldest = std::min_element(Decoders.begin(), Decoders.end(),
			[](const auto& A, const auto& B) { return A.second.LastHeard < B.second.LastHeard; });
		opus_decoder_destroy(Oldest->second.Decoder);
		Decoders.erase(Oldest);
		DecodersEvicted.fetch_add(1);
	}
	int Error = OPUS_OK;
	OpusDecoder* Decoder = opus_decoder_create(SampleRate, NumChannels, &Error);
	if (Decoder == nullptr || Error != OPUS_OK)
	{
		if (Decoder != nullptr)
		{
			opus_decoder_destroy(Decoder);
		}
		return nullptr;
	}
	DecodersCreated.fetch_add(1);
	// Stored only after creation succeeded, so entries in the map hold a decoder that can be
	// destroyed without a null check.
	FDecoderEntry& Entry = Decoders[Key];
	Entry = FDecoderEntry{Decoder, SampleRate, NumChannels, ++DecoderClock};
	return &Entry;
}

// Decodes one received payload packet by packet. Lock is taken in short stretches rather than
// across the whole loop, so capture and cleanup can run in between.
void UVoiceChatServiceSubsystem::HandleAudioNotification(const std::vector<uint8>& Payload)
{
	PayloadsReceived.fetch_add(1);
	const std::optional<VoicePayload::FHeader> Header = VoicePayload::ReadHeader(Payload);
	if (!Header)
	{
		PayloadsDropped.fetch_add(1);
		return;
	}
	// bOwnerEcho decides about the local player's own packets only; every other sender is always played.
	const std::string LocalId = GetLocalPlayerId();
	if (!bOwnerEcho && !LocalId.empty() && FStringUtils::EqualsIgnoreCase(Header->SenderId, LocalId))
	{
		return;
	}
	// Only formats a decoder can be made for: anything else would size the frame buffer from untrusted numbers.
	if (Header->NumPackets < VoicePayload::MinPackets || Header->NumPackets > VoicePayload::MaxPackets ||
		!VoicePayload::IsOpusSampleRate(Header->SampleRate) || Header->NumChannels < 1 || Header->NumChannels > 2 ||
		Header->SenderId.empty())
	{
		PayloadsDropped.fetch_add(1);
		return;
	}
	// Decoders are keyed in lower case so that one sender spelled differently shares a decoder;
	// the broadcast below keeps the spelling received.
	const std::string Key = FStringUtils::ToLower(Header->SenderId);
	{
		FScopeLock ScopeLock(&Lock);
		if (FindOrCreateDecoder(Key, Header->SampleRate, Header->NumChannels) == nullptr)
		{
			PayloadsDropped.fetch_add(1);
			return;
		}
	}
	const std::vector<VoicePayload::FPacketSpan> Packets = VoicePayload::ReadPackets(Payload, Header->NumPackets);
	std::vector<float> Decoded;
	for (const VoicePayload::FPacketSpan& Packet : Packets)
	{
		int32 Channels = 0;
		int32 Rate = 0;
		int32 Samples = 0;
		{
			FScopeLock ScopeLock(&Lock);
			// Looked up again for every packet: a stream timeout may have freed the decoder meanwhile.
			auto Found = Decoders.find(Key);
			if (Found == Decoders.end() || Found->second.SampleRate != Header->SampleRate ||
				Found->second.NumChannels != Header->NumChannels)
			{
				// The decoder was removed or replaced by one of another format, so the rest of
				// this payload is abandoned.
				return;
			}
			FDecoderEntry& Entry = Found->second;
			Channels = Entry.NumChannels;
			Rate = Entry.SampleRate;
			// Room for one frame per channel: 960 at 48000 Hz, so 1920 floats in stereo. A packet
			// holding a longer frame makes Opus return an error and is skipped below.
			const int32 MaxSamplesPerChannel = FrameLength(Entry.SampleRate, FrameDuration);
			Decoded.resize(static_cast<size_t>(MaxSamplesPerChannel) * Entry.NumChannels);
			Samples =
				opus_decode_float(Entry.Decoder, Payload.data() + Packet.Offset, Packet.Size, Decoded.data(), MaxSamplesPerChannel, 0);
		}
		if (Samples <= 0)
		{
			continue;
		}
		PacketsDecoded.fetch_add(1);
		// Opus reports samples per channel, hence the multiplication. The next packet resizes the
		// buffer back to full length before decoding.
		Decoded.resize(static_cast<size_t>(Samples) * Channels);
		TWeakObjectPtr<UVoiceChatWorldSubsystem> Receiver;
		{
			FScopeLock ScopeLock(&Lock);
			Receiver = VoiceChatManager;
		}
		// The task owns a copy of the samples, since Decoded is reused for the next packet. The
		// manager is held weakly and may be gone by the time the task runs; the frame is then
		// discarded.
		AsyncTask(ENamedThreads::GameThread,
			[WeakManager = std::move(Receiver), Frame = Decoded, Rate, Channels, SenderId = Header->SenderId]() {
				if (UVoiceChatWorldSubsystem* Manager = WeakManager.Get())
				{
					Manager->OnAudioDataReceived.Broadcast(Frame, Rate, Channels, SenderId);
				}
			});
	}
}

// Lower-casing must match the key built in HandleAudioNotification, or the decoder would not be
// found. An unknown ID does nothing.
void UVoiceChatServiceSubsystem::CleanupDecoder(const std::string& UUID)
{
	FScopeLock ScopeLock(&Lock);
	auto Found = Decoders.find(FStringUtils::ToLower(UUID));
	if (Found != Decoders.end())
	{
		opus_decoder_destroy(Found->second.Decoder);
		Decoders.erase(Found);
	}
}

// Call with Lock held; Opus decoders are raw pointers, so clearing the map alone would leak them.
void UVoiceChatServiceSubsystem::DestroyDecoders()
{
	for (auto& [Key, Entry] : Decoders)
	{
		opus_decoder_destroy(Entry.Decoder);
	}
	Decoders.clear();
}

// The counters are loaded one by one, so the result is not a single consistent moment while audio
// is flowing.
FVoiceChatServiceStats UVoiceChatServiceSubsystem::GetStats() const
{
	FVoiceChatServiceStats Stats;
	Stats.PacketsEncoded = PacketsEncoded.load();
	Stats.PacketsSent = PacketsSent.load();
	Stats.MessagesSent = MessagesSent.load();
	Stats.SendsRefused = SendsRefused.load();
	Stats.PendingPayloadsDropped = PendingPayloadsDropped.load();
	Stats.PayloadsReceived = PayloadsReceived.load();
	Stats.PayloadsDropped = PayloadsDropped.load();
	Stats.PacketsDecoded = PacketsDecoded.load();
	Stats.DecodersCreated = DecodersCreated.load();
	Stats.DecodersEvicted = DecodersEvicted.load();
	return Stats;
}

int32 UVoiceChatServiceSubsystem::GetNumDecoders() const
{
	FScopeLock ScopeLock(&Lock);
	return static_cast<int32>(Decoders.size());
}

bool UVoiceChatServiceSubsystem::HasDecoder(const std::string& SenderId) const
{
	FScopeLock ScopeLock(&Lock);
	return Decoders.contains(FStringUtils::ToLower(SenderId));
}

int32 UVoiceChatServiceSubsystem::GetPendingPayloadSize() const
{
	FScopeLock ScopeLock(&Lock);
	return static_cast<int32>(PendingPayload.size());
}

int32 UVoiceChatServiceSubsystem::GetPendingPacketCount() const
{
	FScopeLock ScopeLock(&Lock);
	return FrameCount;
}
