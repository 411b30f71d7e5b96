// Who the local player is in this session (account, map, player id, game token and its id) and the two message
// queues between the UDP transport and the message tasks. Identity is written on the game thread during sign-in and
// read by any thread; the outgoing queue takes producers on any thread, each queue has exactly one consumer.
#pragma once

#include "CoreMinimal.h"
#include "Network/Infrastructure/MessageQueue.h"
#include "Subsystems/GameInstanceSubsystem.h"

#include <atomic>
#include <string>
#include <vector>

class UGameSessionSubsystem : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UGameSessionSubsystem, UGameInstanceSubsystem)

public:
	// Token and token id as one consistent pair, for signing a frame.
	struct FSigningIdentity
	{
		std::string GameToken;
		int64 GameTokenID = 0;
	};

	std::string GetGameToken() const;
	int64 GetGameTokenID() const { return GameTokenID.load(); }
	int64 GetMapID() const { return MapID.load(); }
	int64 GetUserID() const { return UserID.load(); }
	std::string GetUUID() const;
	FSigningIdentity GetSigningIdentity() const;

	void SetGameToken(const std::string& InGameToken);
	void SetGameTokenID(int64 InGameTokenID);
	// Token and id of one sign-in, replaced together: a frame signed meanwhile carries the old pair or the new.
	void SetSigningIdentity(const std::string& InGameToken, int64 InGameTokenID);
	void SetMapID(int64 InMapID) { MapID.store(InMapID); }
	void SetUserID(int64 InUserID) { UserID.store(InUserID); }
	void SetUUID(std::string InUUID);

	void PrintCounterValues() const {}

	// The queue's own consumer only.
	bool HasPendingIncomingMessages() const { return !IncomingQueue.IsEmpty(); }
	bool HasPendingOutgoingMessages() const { return !OutgoingQueue.IsEmpty(); }
	// Any thread (for observers): queued and not yet taken.
	int64 GetNumPendingIncomingMessages() const { return IncomingQueue.Num(); }
	int64 GetNumPendingOutgoingMessages() const { return OutgoingQueue.Num(); }

	bool EnqueueOutgoingMessage(const std::vector<uint8>& Message);
	bool EnqueueOutgoingMessage(std::vector<uint8>&& Message);
	void EnqueueIncomingMessage(const std::vector<uint8>& Message);
	void EnqueueIncomingMessage(std::vector<uint8>&& Message);
	void DequeueOutgoingMessage(std::vector<uint8>& OutMessage);
	void DequeueIncomingMessage(std::vector<uint8>& OutMessage);

	// The message tasks sleep here while their queue is empty; an enqueue or WakeMessageConsumers ends the wait.
	void WaitForOutgoingMessages(uint32 MaxWaitMs) { OutgoingQueue.WaitForMessage(MaxWaitMs); }
	void WaitForIncomingMessages(uint32 MaxWaitMs) { IncomingQueue.WaitForMessage(MaxWaitMs); }
	void WakeMessageConsumers();

private:
	std::atomic<int64> MapID{0};
	// GameToken and PlayerUUID are read by the sending tasks while a later sign-in may rewrite them.
	mutable FRWLock IdentityLock;
	std::string GameToken; // guarded by IdentityLock
	std::string PlayerUUID; // guarded by IdentityLock
	std::atomic<int64> UserID{0};
	// Written under IdentityLock as well, so GetSigningIdentity never pairs a token with another login's id.
	std::atomic<int64> GameTokenID{0};

	FMessageQueue OutgoingQueue;
	FMessageQueue IncomingQueue;
};
