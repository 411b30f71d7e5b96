// The content's surface for text chat: a send function and a delegate for received lines. No relay message or
// query carries text yet, so a line is encoded and then discarded, and the delegate never fires. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <string>
#include <vector>

struct FTextMessage
{
	uint8 Version = 1;
	int64 UserID = 0;
	std::string Username;
	std::string Message;
};

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnTextMessageReceived, const FTextMessage&, ReceivedMessage);

class UTextChatServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UTextChatServiceSubsystem, UGameInstanceSubsystem)

public:
	FOnTextMessageReceived OnTextMessageReceived;

	void SendTextChatMessage(const FTextMessage& MessageToSend);
	virtual void PostSubsystemInit() override {}

	// int64 UserID, int32 length + UTF-8 bytes of Username, int32 length + UTF-8 bytes of Message; little-endian.
	static std::vector<uint8> EncodeTextMessage(const FTextMessage& Message);
};
