// Carries single-voxel changes between this client and the relay (message 51 out; 52 confirmations and 53
// notifications in, as game-thread delegates) and fetches the list of individually changed voxels of a chunk
// from the GraphQL server for the chunk data manager. Requests from any thread; message handlers on their own
// BackgroundNormal tasks; GraphQL answers on the answer tasks; delegates on the game thread. Siblings are held
// weakly and pinned for each use.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Voxels/Core/ChunkDataReceiver.h"
#include "Voxels/Core/VoxelState.h"

#include <atomic>
#include <memory>
#include <vector>

class FJsonObject;
class UGameSessionSubsystem;
class UGraphQLService;
class UNetworkMessageParser;
class UUDPSubsystem;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(FOnVoxelUpdateResponse, int64, ChunkX, int64, ChunkY, int64, ChunkZ, int32, Vx, int32, Vy,
	int32, Vz);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_NineParams(FOnNewVoxelUpdateNotify, int64, Cx, int64, Cy, int64, Cz, int32, Vx, int32, Vy, int32, Vz,
	uint8, VoxelType, FVoxelState, VoxelState, bool, bHasState);

class UVoxelServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UVoxelServiceSubsystem, UGameInstanceSubsystem)

public:
	UVoxelServiceSubsystem();

	FOnVoxelUpdateResponse OnVoxelUpdateResponse;
	FOnNewVoxelUpdateNotify OnNewVoxelUpdateNotification;

	virtual void PostSubsystemInit() override;
	// Where chunk data go (the chunk data manager sets itself here when it is wired); null: nowhere.
	void SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver);
	virtual void Deinitialize() override;

	// UnixTimestamp is not used.
	void SendVoxelListRequest(int64 X, int64 Y, int64 Z, int32 UnixTimestamp);
	// False when there is no transport or it did not take the message.
	bool SendVoxelStateUpdateRequest(const int64 Cx, const int64 Cy, const int64 Cz, const int32 Vx, const int32 Vy, const int32 Vz,
		const uint8 VoxelType, const FVoxelState VoxelState, const bool bSendState);

	void HandleVoxelListResponse(const std::shared_ptr<FJsonObject>& Response);
	// Payloads too short for their fields, or naming a voxel outside the chunk, are dropped.
	void HandleVoxelUpdateResponse(const std::vector<uint8>& Payload);
	void HandleVoxelUpdateNotification(const std::vector<uint8>& Payload);

private:
	// The subsystem that receives voxel lists (an IVoxelListReceiver), found when wired.
	TWeakObjectPtr<UObject> VoxelListReceiver;
	// The receiver of chunk data and the object that owns it, set when the chunk data manager is wired (game thread)
	// and read on answer threads; calls go out only while the owner is alive.
	TWeakObjectPtr<UObject> ChunkDataReceiverOwner;
	std::atomic<IChunkDataReceiver*> ChunkDataReceiver{nullptr};
	TWeakObjectPtr<UUDPSubsystem> UDPSubsystem;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	TWeakObjectPtr<UGraphQLService> GraphQLService;
	TWeakObjectPtr<UNetworkMessageParser> MessageParser;
};
