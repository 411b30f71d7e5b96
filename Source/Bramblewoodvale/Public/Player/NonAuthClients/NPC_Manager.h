// The book of other players: the actor service hands every decoded remote actor update to ProcessUpdates on its
// worker tasks; this drops the local player's own id (unless ghosting) and echoes of this client's wandering
// characters, records when each id was last heard, turns the chunk-relative position into a world position and
// queues one game-thread task per update that tells the Troupe instance manager and the content. A background
// sweep removes ids silent for ActorTimeoutThreshold seconds. Placed by the content; game thread except
// ProcessUpdates and the sweep, which run on workers.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "GameFramework/Actor.h"
#include "Misc/StringUtils.h"
#include "Network/Services/GameData/ActorServiceTypes.h"
#include "Tasks/Task.h"
#include "Voxels/Core/OriginRebasable.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ATroupeInstanceManager;
class UVoxelWorldSubsystem;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnNPCLocation, const std::string&, UUID, const FVector&, Location);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnNPCTimeout, const std::string&, UUID);

class ANPC_Manager : public AActor, public IOriginRebasable
{
	GENERATED_CLASS(ANPC_Manager, AActor)

public:
	static constexpr double SweepIntervalSeconds = 5.0;

	ANPC_Manager();

	// A remote id was seen for the first time / sent a new state / fell silent and was removed. Game thread.
	FOnNPCLocation SpawnNPC;
	FOnNPCLocation UpdateNPC;
	FOnNPCTimeout ActorTimeout;
	// Read by the content only.
	ECharacterType CharacterTypeToSpawn = ECharacterType::SandboxCharacter;

	// The settings workers read while the content may write them: any thread.
	void SetOwnerUUID(const std::string& InOwnerUUID);
	std::string GetOwnerUUID() const;
	void SetPlayerGhostEnabled(bool bEnabled) { bPlayerGhostEnabled.store(bEnabled); }
	bool IsPlayerGhostEnabled() const { return bPlayerGhostEnabled.load(); }
	void SetActorTimeoutThreshold(float Seconds) { ActorTimeoutThreshold.store(Seconds); }
	float GetActorTimeoutThreshold() const { return ActorTimeoutThreshold.load(); }

	// Any thread (the actor service's BackgroundNormal tasks).
	void ProcessUpdates(const FActorUpdateStruct& UpdateInfo);

	// Held weakly: workers pin them for each update and drop it when either is gone or not yet set.
	void SetTroupeInstanceManager(ATroupeInstanceManager* InManager);
	void SetVoxelWorldController(UVoxelWorldSubsystem* WorldController);

	// One pass of the sweep at Now (FPlatformTime::Seconds); any thread.
	void RemoveTimedOutActors(double Now);

	FVector GetActorOriginalLocation_Implementation() const override { return OriginalLocation; }
	void BeginPlay() override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

	// Figures; any thread.
	int64 GetNumUpdatesAccepted() const { return NumUpdatesAccepted.load(); }
	int64 GetNumUpdatesDropped() const { return NumUpdatesDropped.load(); }
	int64 GetNumTimeouts() const { return NumTimeouts.load(); }
	// Distinct ids accepted since the start.
	int64 GetNumRemoteSeen() const;
	std::vector<std::string> GetKnownPlayers() const;
	// The time recorded for an id, or a negative value.
	double GetLastUpdateTime(const std::string& UUID) const;
	bool IsSweepRunning() const;

private:
	bool CheckPlayerExists(const std::string& IncomingUUID) const;
	void RegisterPlayerToMap(const std::string& IncomingUUID);
	// Both only compute and post the game-thread task; called under OtherPlayersLock so tasks of one id keep order.
	void SpawnNewPlayer(const std::string& InComingUUID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, FActorState& ActorState,
		const UVoxelWorldSubsystem& Voxels);
	void UpdatePlayer(const std::string& InComingUUID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, FActorState& ActorState,
		const UVoxelWorldSubsystem& Voxels) const;
	void PostInstanceTask(const std::string& UUID, const FActorState& InWorldState, const FInt64Vector& Origin, bool bSpawn) const;

	struct FSweepControl
	{
		std::mutex Mutex;
		std::condition_variable Wake;
		bool bStop = false; // guarded by Mutex
	};

	mutable std::mutex OwnerLock;
	std::string OwnerUUID; // guarded by OwnerLock
	std::atomic<bool> bPlayerGhostEnabled{false};
	std::atomic<float> ActorTimeoutThreshold{2.0f};

	// Lock order: OtherPlayersLock before LastUpdateTimesLock.
	mutable std::mutex OtherPlayersLock;
	std::vector<std::string> OtherPlayersUUID; // guarded by OtherPlayersLock
	// How often each id occurs in OtherPlayersUUID: the membership test of every update without a scan of the list.
	std::unordered_map<std::string, int32, FCaseInsensitiveHash, FCaseInsensitiveEqual> OtherPlayersIndex; // guarded by OtherPlayersLock
	mutable std::mutex LastUpdateTimesLock;
	std::unordered_map<std::string, double, FCaseInsensitiveHash, FCaseInsensitiveEqual> LastUpdateTimes; // guarded by LastUpdateTimesLock
	std::unordered_map<std::string, bool, FCaseInsensitiveHash, FCaseInsensitiveEqual> EverSeen; // guarded by LastUpdateTimesLock

	FVector OriginalLocation = FVector(0.0, 0.0, 0.0);
	TWeakObjectPtr<ATroupeInstanceManager> TroupeInstanceManager;
	TWeakObjectPtr<UVoxelWorldSubsystem> VoxelWorldController;

	std::shared_ptr<FSweepControl> SweepControl;
	UE::Tasks::FTask SweepTask;

	std::atomic<int64> NumUpdatesAccepted{0};
	std::atomic<int64> NumUpdatesDropped{0};
	std::atomic<int64> NumTimeouts{0};
};
