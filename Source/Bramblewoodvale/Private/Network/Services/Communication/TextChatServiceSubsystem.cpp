/*
 * Packs a chat message into a flat byte array with length-prefixed strings.
 */
#include "Network/Services/Communication/TextChatServiceSubsystem.h"

#include "Network/Infrastructure/FL_Serialization.h"

IMPLEMENT_CLASS(UTextChatServiceSubsystem);

// Layout: 8-byte user ID, 4-byte name length, name, 4-byte text length, text, with little-endian
// numbers. Lengths count bytes, not characters. The fixed fields take 16 bytes, so name "Ann" with
// text "hi" gives 21.
std::vector<uint8> UTextChatServiceSubsystem::EncodeTextMessage(const FTextMessage& Message)
{
	std::vector<uint8> Encoded;
	Encoded.reserve(16 + Message.Username.size() + Message.Message.size());
	UFL_Serialization::AppendLittleEndian(Encoded, static_cast<uint64>(Message.UserID), 8);
	UFL_Serialization::AppendLittleEndian(Encoded, static_cast<uint32>(Message.Username.size()), 4);
	Encoded.insert(Encoded.end(), Message.Username.begin(), Message.Username.end());
	UFL_Serialization::AppendLittleEndian(Encoded, static_cast<uint32>(Message.Message.size()), 4);
	Encoded.insert(Encoded.end(), Message.Message.begin(), Message.Message.end());
	return Encoded;
}

void UTextChatServiceSubsystem::SendTextChatMessage(const FTextMessage& MessageToSend)
{
	// Empty lines are dropped before any encoding.
	if (MessageToSend.Message.empty())
	{
		return;
	}
	// No relay message type or query carries chat lines, so the encoded line has nowhere to go.
	[[maybe_unused]] const std::vector<uint8> Encoded = EncodeTextMessage(MessageToSend);
}
