// The level's switchboard for game objects: gives every activator an id when it begins play, routes received
// activations to the activator with that id (which switches its target) and spawns the balls other clients
// throw. Placed or spawned by the content before play; everything runs on the game thread (the service posts
// received events there).
//
// Ids: an activator keeps the id the content gave it; otherwise its id is derived from its class and place in
// the level, so every client that builds the same level gives it the same id and activations from
// other clients find it.
#pragma once

#include "GameFramework/Actor.h"
#include "GameObjects/GameObjectTypes.h"
#include "Misc/StringUtils.h"

#include <string>
#include <unordered_map>
#include <vector>

class AActivatorBase;
class ABall;
class UGameObjectsServiceSubsystem;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnGameObjectActivationNotificationReceived, std::string, ObjectUUID, const FGameObjectState&,
	NewState);
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnBallEventReceived, const std::string&, const FBallState&);

class AGameObjectsManager : public AActor
{
	GENERATED_CLASS(AGameObjectsManager, AActor)

public:
	// Balls from events alive at once (the oldest goes first) and the life of one that never hits anything.
	static constexpr int32 MaxLiveBalls = 16;
	static constexpr float BallLifeSpanSeconds = 30.0f;

	AGameObjectsManager();

	FOnGameObjectActivationNotificationReceived OnGameObjectActivationNotificationReceived;
	FOnBallEventReceived OnBallEventReceived;

	void SetGameObjectsServiceReference(UGameObjectsServiceSubsystem* InGOService) { GameObjectService = InGOService; }
	void SpawnBall(FBallState BallState);
	// False when no service is set or it did not send.
	bool SendActivationRequest(int64 MapId, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id, int16 EventType,
		const FGameObjectState& State);
	void HandleBallEvent(const std::string& EventName, const FBallState& BallState);
	bool IsFixedEventName(const std::string& EventName) const;
	// The ball spawned, or null.
	ABall* SpawnBallFromEvent(const FBallState& BallState);

	// Where a ball of this event starts when spawned at NowMs (milliseconds since 1970 UTC): moved along its
	// turned velocity by the time since the event, 0 to 1 s.
	static FVector BallSpawnLocation(const FBallState& BallState, int64 NowMs);
	// The id an activator without a content id gets: 32 upper-case hex digits from its class and its place in the
	// global world (the voxel world's origin offset added back; Ordinal
	// counts earlier activators of the same class at the same place, in the order the level lists them).
	static std::string DeriveActivatorUUID(const AActivatorBase& Activator, int32 Ordinal = 0);

	AActivatorBase* FindActivator(const std::string& ObjectUUID) const;
	int32 GetNumActivators() const { return static_cast<int32>(ActivatorsMap.size()); }
	// Balls from events still alive.
	std::vector<ABall*> GetLiveBalls() const;
	int64 GetNumBallsSpawned() const { return NumBallsSpawned; }
	int64 GetNumActivationsApplied() const { return NumActivationsApplied; }

	virtual void BeginPlay() override;

protected:
	void FindAndActivateObject(std::string ObjectUUID, const FGameObjectState& NewState);

	std::unordered_map<std::string, TWeakObjectPtr<AActivatorBase>, FCaseInsensitiveHash, FCaseInsensitiveEqual> ActivatorsMap;
	UGameObjectsServiceSubsystem* GameObjectService = nullptr;
	// Left to the content; native code neither fills nor reads it.
	std::unordered_map<std::string, UClass*> FixedEventsMap;
	std::unordered_map<std::string, EEventType> FixedEventTypes;

private:
	ABall* SpawnBallAt(const FTransform& Transform, const FVector& Velocity, float Speed);

	std::vector<TWeakObjectPtr<ABall>> LiveBalls;
	int64 NumBallsSpawned = 0;
	int64 NumActivationsApplied = 0;
};
