/*
 * Turns game-object events into binary messages for the UDP subsystem and decodes the ones that
 * come in. Outgoing events take the map id from the current session, get a common header plus a
 * fixed-size record, and are counted once the transport accepts them. Incoming payloads are
 * checked and decoded in the message handler, then broadcast on the game thread through the
 * registered AGameObjectsManager. The manager pointer is guarded by a lock, so that it can be set
 * and read from different threads.
 */
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "GameObjects/GameObjectRecords.h"
#include "GameObjects/GameObjectsManager.h"
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageType.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"

IMPLEMENT_CLASS(UGameObjectsServiceSubsystem);

DEFINE_LOG_CATEGORY_STATIC(LogGameObjectsService, Log, All);

namespace
{
// Writes the header shared by both record kinds: map id and three chunk coordinates (4 x 8 = 32
// bytes), the fixed-width id, a 2-byte event type and a 4-byte record size. The returned buffer
// already has room for RecordSize bytes at RecordOffset, which the caller fills in.
std::vector<uint8> BuildHeader(int64 MapID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id, uint16 EventType,
	int32 RecordSize)
{
	std::vector<uint8> Payload;
	Payload.reserve(UGameObjectsServiceSubsystem::RecordOffset + RecordSize);
	// The cast to unsigned keeps the bit pattern, so a negative coordinate survives: -1 becomes
	// 0xFFFFFFFFFFFFFFFF and is -1 again when cast back to int64.
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(MapID), 8);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkX), 8);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkY), 8);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkZ), 8);
	UFL_Serialization::AppendFixedWidthUtf8(Payload, Id, UGameObjectsServiceSubsystem::IdFieldSize);
	UFL_Serialization::AppendLittleEndian(Payload, EventType, 2);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint32>(RecordSize), 4);
	// Extends the buffer with zero bytes. The record writers store through a raw pointer and
	// cannot grow the vector, so this must happen before they run.
	Payload.resize(UGameObjectsServiceSubsystem::RecordOffset + RecordSize);
	return Payload;
}
} // namespace

std::vector<uint8> UGameObjectsServiceSubsystem::BuildActivationPayload(int64 MapID, int64 ChunkX, int64 ChunkY, int64 ChunkZ,
	const std::string& Id, int16 EventType, const FGameObjectState& State)
{
	std::vector<uint8> Payload =
		BuildHeader(MapID, ChunkX, ChunkY, ChunkZ, Id, static_cast<uint16>(EventType), FGameObjectRecords::GameObjectStateImageSize);
	// The size passed to BuildHeader has to match the image written here, or the write would run
	// past the buffer.
	FGameObjectRecords::WriteGameObjectState(State, Payload.data() + RecordOffset);
	return Payload;
}

std::vector<uint8> UGameObjectsServiceSubsystem::BuildBallPayload(int64 MapID, int64 ChunkX, int64 ChunkY, int64 ChunkZ,
	const std::string& EventName, const FBallState& BallState)
{
	// A ball event carries its name in the field that holds the object id in an activation, and
	// its type is fixed here, not chosen by the caller.
	std::vector<uint8> Payload = BuildHeader(MapID, ChunkX, ChunkY, ChunkZ, EventName, static_cast<uint16>(EEventType::Ball),
		FGameObjectRecords::BallStateImageSize);
	FGameObjectRecords::WriteBallState(BallState, Payload.data() + RecordOffset);
	return Payload;
}

// Returns nullopt for a payload that is too short, has an unlisted event type or holds a ball
// record that cannot be read. Length is checked twice: first for the fields common to all types,
// then for the record, whose size depends on the type just read.
std::optional<UGameObjectsServiceSubsystem::FEventNotification> UGameObjectsServiceSubsystem::DecodeEventNotification(
	const std::vector<uint8>& Payload)
{
	// Must come before the type and id are read, as both reads use fixed offsets.
	if (Payload.size() < static_cast<size_t>(MinPayloadSize))
	{
		return std::nullopt;
	}
	const uint16 Type = static_cast<uint16>(UFL_Serialization::ReadLittleEndian(Payload.data() + EventTypeOffset, 2));
	FEventNotification Event;
	Event.Id = UFL_Serialization::BytesToUtf8String(Payload, IdOffset, IdFieldSize);
	switch (static_cast<EEventType>(Type))
	{
	case EEventType::Ball:
	{
		if (Payload.size() < static_cast<size_t>(BallPayloadSize))
		{
			return std::nullopt;
		}
		std::optional<FBallState> Ball = FGameObjectRecords::ReadBallState(Payload.data() + RecordOffset);
		if (!Ball)
		{
			return std::nullopt;
		}
		Event.Type = EEventType::Ball;
		Event.Ball = *Ball;
		return Event;
	}
	// These three types share one record layout; the type is kept in the result so that the caller
	// can tell them from a ball.
	case EEventType::Door:
	case EEventType::Light:
	case EEventType::Checkpoint:
		if (Payload.size() < static_cast<size_t>(MinActivationPayloadSize))
		{
			return std::nullopt;
		}
		Event.Type = static_cast<EEventType>(Type);
		Event.State = FGameObjectRecords::ReadGameObjectState(Payload.data() + RecordOffset);
		return Event;
	default: return std::nullopt;
	}
}

void UGameObjectsServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	UDPSubsystem = UGameInstance::GetSubsystem<UUDPSubsystem>(GameInstance);
	GameSessionSubsystem = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GameInstance))
	{
		// The handler captures a plain this and is registered under this object, which is how
		// Deinitialize finds it for removal.
		Parser->RegisterMessageHandler(EMessageType::EVENT_NOTIFICATION_UDP, this,
			[this](const std::vector<uint8>& Payload) { HandleEventNotification(Payload); });
	}
}

void UGameObjectsServiceSubsystem::Deinitialize()
{
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GetGameInstance()))
	{
		Parser->UnregisterMessageHandlers(this);
	}
	Super::Deinitialize();
}

void UGameObjectsServiceSubsystem::SetGameObjectsManager(AGameObjectsManager* InGameObjectsManager)
{
	FScopeLock Lock(&ManagerLock);
	GameObjectsManager = InGameObjectsManager;
}

AGameObjectsManager* UGameObjectsServiceSubsystem::GetGameObjectsManager() const
{
	// The lock covers the read of the weak pointer only; it does not keep the manager alive for
	// the caller.
	FScopeLock Lock(&ManagerLock);
	return GameObjectsManager.Get();
}

// Returns true when the transport has accepted the message, which says nothing about delivery. A
// missing transport and a refused message both give false and leave the counter as it was.
bool UGameObjectsServiceSubsystem::Queue(std::vector<uint8>&& Payload, std::atomic<int64>& SentCounter)
{
	const TStrongObjectPtr<UUDPSubsystem> UDP = UDPSubsystem.Pin();
	if (!UDP || !UDP->QueueOutgoingMessage(EMessageType::EVENT_NOTIFICATION_UDP, Payload))
	{
		UE_LOG(LogGameObjectsService, Warning, "game-object event not sent: no relay transport");
		return false;
	}
	SentCounter.fetch_add(1);
	return true;
}

bool UGameObjectsServiceSubsystem::SendTriggerBallEventRequest(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& InUUID,
	const FBallState& BallState)
{
	// The session supplies the map id for the header, so without one nothing is built or queued.
	const TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	if (!Session)
	{
		UE_LOG(LogGameObjectsService, Warning, "ball event not sent: no game session");
		return false;
	}
	return Queue(BuildBallPayload(Session->GetMapID(), ChunkX, ChunkY, ChunkZ, InUUID, BallState), NumBallEventsSent);
}

bool UGameObjectsServiceSubsystem::SendActivationEventRequest(int64 MapId, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id,
	int16 EventType, const FGameObjectState& State)
{
	const TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	if (!Session)
	{
		UE_LOG(LogGameObjectsService, Warning, "activation not sent: no game session");
		return false;
	}
	return Queue(BuildActivationPayload(Session->GetMapID(), ChunkX, ChunkY, ChunkZ, Id, EventType, State), NumActivationsSent);
}

void UGameObjectsServiceSubsystem::HandleEventNotification(const std::vector<uint8>& Payload)
{
	std::optional<FEventNotification> Event = DecodeEventNotification(Payload);
	// Copy the weak pointer under the lock and release it at once, so that setting a manager never
	// waits for the dispatch below.
	TWeakObjectPtr<AGameObjectsManager> Manager;
	{
		FScopeLock Lock(&ManagerLock);
		Manager = GameObjectsManager;
	}
	// An undecodable payload and a missing manager both count as one dropped event.
	if (!Event || !Manager.IsValid())
	{
		NumEventsDropped.fetch_add(1);
		return;
	}
	if (Event->Type == EEventType::Ball)
	{
		NumBallsReceived.fetch_add(1);
		// The task captures copies of the decoded values, since the payload reference may be
		// invalid by the time it runs. The manager is resolved again there; if it has gone
		// meanwhile, the event has still been counted as received.
		AsyncTask(ENamedThreads::GameThread, [Manager, Name = Event->Id, Ball = Event->Ball] {
			if (AGameObjectsManager* Target = Manager.Get())
			{
				Target->OnBallEventReceived.Broadcast(Name, Ball);
			}
		});
		return;
	}
	NumActivationsReceived.fetch_add(1);
	// Listeners get the id and state but not whether the event was a door, light or checkpoint.
	AsyncTask(ENamedThreads::GameThread, [Manager, Id = Event->Id, State = Event->State] {
		if (AGameObjectsManager* Target = Manager.Get())
		{
			Target->OnGameObjectActivationNotificationReceived.Broadcast(Id, State);
		}
	});
}
