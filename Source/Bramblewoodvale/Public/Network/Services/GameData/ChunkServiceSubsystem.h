// Asks the GraphQL server for the chunks within a distance of a centre chunk (handed, merged by nobody here, to
// the chunk data manager) and stores edited chunk contents back, reporting the server's confirmation through
// OnChunkUpdated. Requests from any thread; answers on the GraphQL client's answer tasks; delegates fire on the
// game thread. Siblings are held weakly and pinned for each use.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/ChunkDataReceiver.h"

#include <atomic>
#include <memory>
#include <vector>

class FJsonObject;
class UCDNServiceSubsystem;
class UGameSessionSubsystem;
class UGraphQLService;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(FOnChunkLoadedResponse, bool, bSuccess, int64, x, int64, y, int64, z,
	const std::vector<uint8>&, voxels, const std::vector<FChunkVoxelState>&, VoxelStates);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FOnChunkUpdatedResponse, bool, bSuccess, int64, X, int64, Y, int64, Z);

class UChunkServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UChunkServiceSubsystem, UGameInstanceSubsystem)

public:
	UChunkServiceSubsystem();

	// Declared for the content; chunk contents go to the chunk data manager instead.
	FOnChunkLoadedResponse OnChunkLoaded;
	FOnChunkUpdatedResponse OnChunkUpdated;

	virtual void PostSubsystemInit() override;
	// Where chunk data go (the chunk data manager sets itself here when it is wired); null: nowhere.
	void SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver);
	virtual void Deinitialize() override;

	void GetChunkByDistance(int64 X, int64 Y, int64 Z, int32 MaxDistance, int32 Limit, int32 Skip);
	void UpdateChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels);

	void HandleChunksByDistanceResponse(const std::shared_ptr<FJsonObject>& Response);
	void HandleUpdateChunkResponse(const std::shared_ptr<FJsonObject>& Response);

private:
	TWeakObjectPtr<UGraphQLService> GraphQLService;
	// The receiver of chunk data and the object that owns it, set when the chunk data manager is wired (game thread)
	// and read on answer threads; calls go out only while the owner is alive.
	TWeakObjectPtr<UObject> ChunkDataReceiverOwner;
	std::atomic<IChunkDataReceiver*> ChunkDataReceiver{nullptr};
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	TWeakObjectPtr<UCDNServiceSubsystem> CDNServiceSubsystem;
	// The subsystem that receives voxel lists (an IVoxelListReceiver), found when wired.
	TWeakObjectPtr<UObject> VoxelListReceiver;
};
