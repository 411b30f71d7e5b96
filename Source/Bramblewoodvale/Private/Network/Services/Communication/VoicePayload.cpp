/*
 * Defines the byte layout of a voice payload: a fixed header with sender ID, sample rate, channel
 * count and packet count, then packets that each follow a 4-byte size. Writing goes WriteHeader,
 * AppendPacket, SetPacketCount; reading goes ReadHeader, then ReadPackets.
 */
#include "Network/Services/Communication/VoicePayload.h"

#include "Network/Infrastructure/FL_Serialization.h"

namespace VoicePayload
{
void WriteHeader(std::vector<uint8>& Out, const std::string& SenderId, int32 SampleRate, int32 NumChannels)
{
	Out.clear();
	UFL_Serialization::AppendFixedWidthUtf8(Out, SenderId, IdSize);
	UFL_Serialization::AppendLittleEndian(Out, static_cast<uint32>(SampleRate), 4);
	UFL_Serialization::AppendLittleEndian(Out, static_cast<uint32>(NumChannels), 4);
	// Placeholder for the packet count, which is not known until SetPacketCount fills it in.
	UFL_Serialization::AppendLittleEndian(Out, 0, 4);
}

void AppendPacket(std::vector<uint8>& Out, const uint8* Packet, int32 Size)
{
	UFL_Serialization::AppendLittleEndian(Out, static_cast<uint32>(Size), 4);
	Out.insert(Out.end(), Packet, Packet + Size);
}

void SetPacketCount(std::vector<uint8>& Payload, int32 NumPackets)
{
	if (Payload.size() >= static_cast<size_t>(HeaderSize))
	{
		UFL_Serialization::WriteLittleEndian(Payload.data() + PacketCountOffset, static_cast<uint32>(NumPackets), 4);
	}
}

std::optional<FHeader> ReadHeader(const std::vector<uint8>& Payload)
{
	if (Payload.size() < static_cast<size_t>(HeaderSize))
	{
		return std::nullopt;
	}
	FHeader Header;
	Header.SenderId = UFL_Serialization::BytesToUtf8String(Payload, 0, IdSize);
	// The fixed offsets 32 and 36 agree with WriteHeader only while IdSize is 32. The values are
	// returned unchecked; range checks are up to the caller.
	Header.SampleRate = static_cast<int32>(UFL_Serialization::ReadLittleEndian(Payload.data() + 32, 4));
	Header.NumChannels = static_cast<int32>(UFL_Serialization::ReadLittleEndian(Payload.data() + 36, 4));
	Header.NumPackets = static_cast<int32>(UFL_Serialization::ReadLittleEndian(Payload.data() + PacketCountOffset, 4));
	return Header;
}

// Returns offsets into Payload rather than copies. Sizes 3 and 5 give spans at HeaderSize + 4 and
// HeaderSize + 11. A damaged or cut-off packet ends the walk, and those before it are still
// returned.
std::vector<FPacketSpan> ReadPackets(const std::vector<uint8>& Payload, int32 MaxCount)
{
	std::vector<FPacketSpan> Packets;
	size_t Position = HeaderSize;
	while (static_cast<int32>(Packets.size()) < MaxCount)
	{
		if (Payload.size() < Position + 4)
		{
			break;
		}
		const int32 Size = static_cast<int32>(UFL_Serialization::ReadLittleEndian(Payload.data() + Position, 4));
		Position += 4;
		// Size is tested first, because a negative value would turn into a huge size_t. The
		// subtraction cannot underflow, as the four size bytes were just found to be present.
		if (Size < 1 || Payload.size() - Position < static_cast<size_t>(Size))
		{
			break;
		}
		Packets.push_back(FPacketSpan{Position, Size});
		Position += static_cast<size_t>(Size);
	}
	return Packets;
}

bool IsOpusSampleRate(int32 SampleRate)
{
	return SampleRate == 8000 || SampleRate == 12000 || SampleRate == 16000 || SampleRate == 24000 || SampleRate == 48000;
}
} // namespace VoicePayload
