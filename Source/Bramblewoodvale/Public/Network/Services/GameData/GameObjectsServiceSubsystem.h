// Carries game-object events between clients through the relay in message 50: activations of doors, lights and
// checkpoints (sent by the game-objects manager) and thrown balls (sent by the content). Received events are
// decoded on the parser's task and handed to the level's manager on the game thread. Sending from any thread;
// the manager reference is guarded by ManagerLock.
#pragma once

#include "CoreMinimal.h"
#include "GameObjects/GameObjectTypes.h"
#include "HAL/CriticalSection.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class AGameObjectsManager;
class UGameSessionSubsystem;
class UUDPSubsystem;

class UGameObjectsServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UGameObjectsServiceSubsystem, UGameInstanceSubsystem)

public:
	static constexpr int32 IdOffset = 32;
	static constexpr int32 IdFieldSize = 32;
	static constexpr int32 EventTypeOffset = 64;
	static constexpr int32 RecordLengthOffset = 66;
	static constexpr int32 RecordOffset = 70;
	static constexpr int32 MinPayloadSize = 66;
	// An activation needs the record's version and active bytes (record bytes 8 and 9).
	static constexpr int32 MinActivationPayloadSize = RecordOffset + 10;
	static constexpr int32 ActivationPayloadSize = 86;
	static constexpr int32 BallPayloadSize = 198;

	// One decoded message 50.
	struct FEventNotification
	{
		EEventType Type = EEventType::Ball;
		// The activator's id, or the ball's event name.
		std::string Id;
		FGameObjectState State;
		FBallState Ball;
	};

	// True when the message was queued (false without a transport or a session).
	bool SendTriggerBallEventRequest(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& InUUID, const FBallState& BallState);
	// The map id argument is not written: the session's map id is.
	bool SendActivationEventRequest(int64 MapId, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id, int16 EventType,
		const FGameObjectState& State);
	void SetGameObjectsManager(AGameObjectsManager* InGameObjectsManager);
	AGameObjectsManager* GetGameObjectsManager() const;

	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;

	// Message 50 from the parser's task.
	void HandleEventNotification(const std::vector<uint8>& Payload);

	// The id field is always 32 bytes (cut or zero-padded), so an id of another length cannot shift what follows.
	static std::vector<uint8> BuildActivationPayload(int64 MapID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id,
		int16 EventType, const FGameObjectState& State);
	static std::vector<uint8> BuildBallPayload(int64 MapID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& EventName,
		const FBallState& BallState);
	// Refuses payloads under 66 bytes, unknown event types, activations under 80 bytes, balls under 198 bytes and
	// balls whose record does not pass FGameObjectRecords::ReadBallState.
	static std::optional<FEventNotification> DecodeEventNotification(const std::vector<uint8>& Payload);

	int64 GetNumEventsSent() const { return NumActivationsSent.load() + NumBallEventsSent.load(); }
	int64 GetNumActivationsSent() const { return NumActivationsSent.load(); }
	int64 GetNumBallEventsSent() const { return NumBallEventsSent.load(); }
	int64 GetNumActivationsReceived() const { return NumActivationsReceived.load(); }
	int64 GetNumBallsReceived() const { return NumBallsReceived.load(); }
	int64 GetNumEventsDropped() const { return NumEventsDropped.load(); }

private:
	bool Queue(std::vector<uint8>&& Payload, std::atomic<int64>& SentCounter);

	TWeakObjectPtr<UUDPSubsystem> UDPSubsystem;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	mutable FCriticalSection ManagerLock;
	TWeakObjectPtr<AGameObjectsManager> GameObjectsManager; // guarded by ManagerLock
	std::atomic<int64> NumActivationsSent{0};
	std::atomic<int64> NumBallEventsSent{0};
	std::atomic<int64> NumActivationsReceived{0};
	std::atomic<int64> NumBallsReceived{0};
	std::atomic<int64> NumEventsDropped{0};
};
