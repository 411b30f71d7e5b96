// The byte layout of voice messages 47 (client to relay) and 48 (relay to client): a 32-byte sender id, sample
// rate, channel count and packet count as little-endian int32s, then length-prefixed Opus packets. Small total
// functions over outside bytes; the voice-chat service calls them on its encode and decode paths. Any thread.
#pragma once

#include "CoreMinimal.h"

#include <optional>
#include <string>
#include <vector>

namespace VoicePayload
{
constexpr int32 IdSize = 32;
constexpr int32 HeaderSize = 44;
constexpr int32 PacketCountOffset = 40;
// Packet counts a received payload may announce.
constexpr int32 MinPackets = 1;
constexpr int32 MaxPackets = 100;

struct FHeader
{
	std::string SenderId;
	int32 SampleRate = 0;
	int32 NumChannels = 0;
	int32 NumPackets = 0;
};

// A packet inside a payload: Offset of its first byte and its length.
struct FPacketSpan
{
	size_t Offset = 0;
	int32 Size = 0;
};

// Replaces Out with a header carrying a packet count of 0.
void WriteHeader(std::vector<uint8>& Out, const std::string& SenderId, int32 SampleRate, int32 NumChannels);
void AppendPacket(std::vector<uint8>& Out, const uint8* Packet, int32 Size);
void SetPacketCount(std::vector<uint8>& Payload, int32 NumPackets);
// Nullopt for fewer than HeaderSize bytes. The id is read up to its first zero byte.
std::optional<FHeader> ReadHeader(const std::vector<uint8>& Payload);
// Up to MaxCount packets from HeaderSize on, stopping at the first one whose length is below 1 or which does not
// fit in the payload (the packets before it are kept).
std::vector<FPacketSpan> ReadPackets(const std::vector<uint8>& Payload, int32 MaxCount);
// 8000, 12000, 16000, 24000 or 48000.
bool IsOpusSampleRate(int32 SampleRate);
} // namespace VoicePayload
