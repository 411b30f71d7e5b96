/*
 * Builds the signed frames sent to the relay and checks and slices the ones it sends back. Both
 * directions start with a type byte and a 4-byte little-endian length; client frames also end in a
 * signature and the token ID.
 */
#include "Network/Infrastructure/RelayFrame.h"

#include "Network/Infrastructure/FL_Serialization.h"

#include <limits>

std::optional<std::vector<uint8>> FRelayFrame::BuildClientFrame(uint8 MessageType, std::span<const uint8> Payload,
	std::span<const uint8> KeyBytes, int64 GameTokenID)
{
	// Checked before the narrowing cast, so that adding the trailer cannot overflow int32.
	if (Payload.size() > static_cast<size_t>(std::numeric_limits<int32>::max() - ClientTrailerSize))
	{
		return std::nullopt;
	}
	// Length counts payload and trailer but not the header. With a 32-byte signature and an 8-byte
	// ID, a 10-byte payload gives 50.
	const int32 Length = static_cast<int32>(Payload.size()) + ClientTrailerSize;
	std::vector<uint8> Frame(static_cast<size_t>(HeaderSize) + static_cast<size_t>(Length));
	uint8* Out = Frame.data();
	Out[0] = MessageType;
	UFL_Serialization::WriteLittleEndian(Out + 1, static_cast<uint32>(Length), 4);
	if (!Payload.empty())
	{
		std::copy(Payload.begin(), Payload.end(), Out + HeaderSize);
	}
	uint8* Signature = Out + HeaderSize + Payload.size();
	if (!UFL_Serialization::ComputeHmacSha256Into(Payload, KeyBytes, Signature))
	{
		return std::nullopt;
	}
	UFL_Serialization::WriteLittleEndian(Signature + SignatureSize, static_cast<uint64>(GameTokenID), 8);
	return Frame;
}

// The returned Payload is a view into Datagram, which must outlive it. Bytes beyond the stated
// length are ignored.
std::optional<FRelayFrame::FServerFrameView> FRelayFrame::ParseServerFrame(std::span<const uint8> Datagram)
{
	if (Datagram.size() < static_cast<size_t>(HeaderSize) + 1)
	{
		return std::nullopt;
	}
	const int32 Length = static_cast<int32>(UFL_Serialization::ReadLittleEndian(Datagram.data() + 1, 4));
	if (Length < MinServerPayload || Length > MaxServerPayload)
	{
		return std::nullopt;
	}
	if (Datagram.size() < static_cast<size_t>(HeaderSize) + static_cast<size_t>(Length))
	{
		return std::nullopt;
	}
	FServerFrameView View;
	View.MessageType = Datagram[0];
	View.Payload = Datagram.subspan(HeaderSize, static_cast<size_t>(Length));
	return View;
}
