// Reads each datagram the relay sent, checks its frame header and hands the payload to the service registered for
// its type, one background task per message. Called by the receiver task once per datagram with a pooled buffer,
// which it always gives back; services register on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "Network/Infrastructure/MessageType.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class UMessageBufferPoolSubsystem;

// Runs on the message's own BackgroundNormal task with exactly the frame's payload bytes.
using FNetworkMessageHandler = std::function<void(const std::vector<uint8>& Payload)>;

class UNetworkMessageParser : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UNetworkMessageParser, UGameInstanceSubsystem)

public:
	// Takes over Message (a heap buffer lent by the pool): it goes back to the pool before any handler runs, or
	// is freed when no pool can be found.
	void ParseMessage(std::vector<uint8>& Message) const;
	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;
	void SetBufferPool(UMessageBufferPoolSubsystem* InBufferPool);

	// Only the types the relay sends to clients for a service to handle (45, 48, 50, 52, 53); false for others.
	// Registering a type again replaces its handler. Owner is held weakly; a gone owner's messages are dropped.
	bool RegisterMessageHandler(EMessageType Type, UObject* Owner, FNetworkMessageHandler Handler);
	void UnregisterMessageHandlers(const UObject* Owner);

	static bool IsHandledType(uint8 Type);

private:
	struct FHandlerEntry
	{
		FWeakObjectPtr Owner;
		std::shared_ptr<const FNetworkMessageHandler> Handler;
	};

	TStrongObjectPtr<UMessageBufferPoolSubsystem> FindBufferPool() const;

	mutable FCriticalSection BufferPoolLock;
	mutable TWeakObjectPtr<UMessageBufferPoolSubsystem> BufferPoolSubsystem; // guarded by BufferPoolLock

	mutable FRWLock HandlersLock;
	std::unordered_map<uint8, FHandlerEntry> Handlers; // guarded by HandlersLock
};
