/*
 * Keeps the player's identity and the two message queues that link the transport with the worker
 * loops. Identity fields are read and written under IdentityLock and returned as copies, so
 * callers may use them on other threads. The queue methods pass straight through to the queues.
 */
#include "Network/Services/Core/GameSessionSubsystem.h"

IMPLEMENT_CLASS(UGameSessionSubsystem);

std::string UGameSessionSubsystem::GetGameToken() const
{
	FReadScopeLock Lock(IdentityLock);
	return GameToken;
}

std::string UGameSessionSubsystem::GetUUID() const
{
	FReadScopeLock Lock(IdentityLock);
	return PlayerUUID;
}

// Reads token and ID under one lock, so a frame is not signed with one token and labelled with the
// ID of another.
UGameSessionSubsystem::FSigningIdentity UGameSessionSubsystem::GetSigningIdentity() const
{
	FReadScopeLock Lock(IdentityLock);
	return FSigningIdentity{GameToken, GameTokenID.load()};
}

void UGameSessionSubsystem::SetGameToken(const std::string& InGameToken)
{
	FWriteScopeLock Lock(IdentityLock);
	GameToken = InGameToken;
}

void UGameSessionSubsystem::SetGameTokenID(int64 InGameTokenID)
{
	FWriteScopeLock Lock(IdentityLock);
	GameTokenID.store(InGameTokenID);
}

// Replaces both halves in one step. Calling the two single setters instead leaves a moment when a
// reader can get a mixed pair.
void UGameSessionSubsystem::SetSigningIdentity(const std::string& InGameToken, int64 InGameTokenID)
{
	FWriteScopeLock Lock(IdentityLock);
	GameToken = InGameToken;
	GameTokenID.store(InGameTokenID);
}

void UGameSessionSubsystem::SetUUID(std::string InUUID)
{
	FWriteScopeLock Lock(IdentityLock);
	PlayerUUID = std::move(InUUID);
}

bool UGameSessionSubsystem::EnqueueOutgoingMessage(const std::vector<uint8>& Message)
{
	OutgoingQueue.Enqueue(Message);
	return true;
}

bool UGameSessionSubsystem::EnqueueOutgoingMessage(std::vector<uint8>&& Message)
{
	OutgoingQueue.Enqueue(std::move(Message));
	return true;
}

void UGameSessionSubsystem::EnqueueIncomingMessage(const std::vector<uint8>& Message)
{
	IncomingQueue.Enqueue(Message);
}

void UGameSessionSubsystem::EnqueueIncomingMessage(std::vector<uint8>&& Message)
{
	IncomingQueue.Enqueue(std::move(Message));
}

// The queue's result is not passed on, so callers should check for a pending message first, as the
// worker loops do.
void UGameSessionSubsystem::DequeueOutgoingMessage(std::vector<uint8>& OutMessage)
{
	OutgoingQueue.Dequeue(OutMessage);
}

void UGameSessionSubsystem::DequeueIncomingMessage(std::vector<uint8>& OutMessage)
{
	IncomingQueue.Dequeue(OutMessage);
}

// Ends the waits of both consumers, so that they can notice a stop without sitting out their idle
// time.
void UGameSessionSubsystem::WakeMessageConsumers()
{
	OutgoingQueue.Wake();
	IncomingQueue.Wake();
}
