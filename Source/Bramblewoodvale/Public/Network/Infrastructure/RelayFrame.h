// The two frames of the relay protocol as small total functions: the signed client-to-server frame the UDP
// transport writes, and the server-to-client frame the message parser reads (bytes in, a view or a refusal out).
// Stateless; any thread.
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct FRelayFrame
{
	static constexpr int32 HeaderSize = 5;
	static constexpr int32 SignatureSize = 32;
	static constexpr int32 GameTokenIDSize = 8;
	// Signature and game-token id follow the payload of every client frame.
	static constexpr int32 ClientTrailerSize = SignatureSize + GameTokenIDSize;
	// The relay takes datagrams of up to 8192 bytes, header and trailer included.
	static constexpr int32 MaxDatagramSize = 8192;
	static constexpr int32 MaxClientPayload = MaxDatagramSize - HeaderSize - ClientTrailerSize;
	static constexpr int32 MinServerPayload = 1;
	static constexpr int32 MaxServerPayload = 8187;

	// Type, int32 L = payload + 40, payload, HMAC-SHA256 of the payload keyed with KeyBytes, int64 game-token id.
	// Refuses (nullopt) a payload whose length cannot be written in L.
	static std::optional<std::vector<uint8>> BuildClientFrame(uint8 MessageType, std::span<const uint8> Payload,
		std::span<const uint8> KeyBytes, int64 GameTokenID);

	struct FServerFrameView
	{
		uint8 MessageType = 0;
		// Points into the datagram the view was parsed from.
		std::span<const uint8> Payload;
	};

	// Type, int32 L in 1..8187, L payload bytes, anything after them ignored. Refuses shorter datagrams, a length
	// out of range and a length beyond the datagram.
	static std::optional<FServerFrameView> ParseServerFrame(std::span<const uint8> Datagram);
};
