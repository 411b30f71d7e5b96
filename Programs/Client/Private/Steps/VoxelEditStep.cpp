// Changes one voxel through the relay (message 51), waits for its confirmation (52), sending the same change again
// every ResendSeconds while none came (a datagram may be lost; the change is the same each time), then forgets the
// chunk and loads it again through GraphQL and content delivery and checks the change came back from the servers.
// Summary: confirmed, persisted, sends.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Content/VoxelContent.h"

#include "Engine/GameInstance.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <memory>

namespace
{
struct FEditState
{
	bool bConfirmed = false;
};

class FVoxelEditStep final : public FClientStep
{
public:
	static constexpr int64 ChunkX = 1000;
	static constexpr int32 Vx = 3;
	static constexpr int32 Vy = 4;
	static constexpr int32 Vz = 5;
	static constexpr double ResendSeconds = 2.0;
	static constexpr int32 MaxSends = 5;

	std::string GetName() const override { return "voxelEdit"; }
	// The second player only walks its path.
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags); }
	double GetTimeoutSeconds() const override { return 60.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		if (!State || !State->bConfirmed)
		{
			return "the relay's confirmation of the voxel change";
		}
		return "the changed voxel to read back from the servers (confirmed by the relay; the reloaded chunk still shows the old type)";
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		UVoxelServiceSubsystem* Service = UGameInstance::GetSubsystem<UVoxelServiceSubsystem>(Context.GameInstance);
		AVoxelChunk* Chunk = Context.VoxelWorld->GetChunk(ChunkX, 0, 0);
		if (!Service || !Chunk)
		{
			Context.Error = "the voxel service or the teleport target chunk is missing";
			return EClientStepStatus::Failed;
		}
		// A type the voxel does not have yet, so reading it back proves the change.
		NewType = Chunk->GetVoxel(Vx, Vy, Vz) == 42 ? 43 : 42;
		State = std::make_shared<FEditState>();
		std::weak_ptr<FEditState> Weak = State;
		Service->OnVoxelUpdateResponse.AddLambda([Weak](int64 X, int64 Y, int64 Z, int32 X1, int32 Y1, int32 Z1) {
			if (std::shared_ptr<FEditState> Live = Weak.lock())
			{
				Live->bConfirmed |= X == ChunkX && Y == 0 && Z == 0 && X1 == Vx && Y1 == Vy && Z1 == Vz;
			}
		});
		VoxelService = Service;
		if (!Send())
		{
			Context.Error = "the relay transport did not take the voxel change";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

	bool Send()
	{
		UVoxelServiceSubsystem* Service = VoxelService.Get();
		FVoxelState VoxelState;
		VoxelState.Rotation = 1;
		SinceSend = 0.0;
		if (!Service || !Service->SendVoxelStateUpdateRequest(ChunkX, 0, 0, Vx, Vy, Vz, NewType, VoxelState, true))
		{
			return false;
		}
		++Sends;
		return true;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		FVoxelContent::Get().Tick();
		SinceSend += DeltaSeconds;
		if (!State->bConfirmed && SinceSend >= ResendSeconds && Sends < MaxSends)
		{
			Send();
		}
		Context.Figures->SetNumberField("sends", Sends);
		Context.Figures->SetBoolField("confirmed", State->bConfirmed);
		Context.Figures->SetBoolField("persisted", bPersisted);
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		UVoxelWorldSubsystem* Voxels = Context.VoxelWorld;
		UChunkDataManager* Manager = Context.ChunkDataManager;
		if (State->bConfirmed && !bReloadAsked)
		{
			// Forget what the client holds of the chunk and ask the servers again.
			Manager->UnloadFarOffChunksData({FInt64Vector(ChunkX, 0, 0)});
			Manager->EnqueueChunksForRequesting({FInt64Vector(ChunkX, 0, 0)});
			bReloadAsked = true;
		}
		if (bReloadAsked)
		{
			AVoxelChunk* Chunk = Voxels->GetChunk(ChunkX, 0, 0);
			bPersisted = Chunk && Chunk->GetVoxel(Vx, Vy, Vz) == NewType;
			Context.Figures->SetBoolField("persisted", bPersisted);
		}
		return State->bConfirmed && bPersisted ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}

private:
	std::shared_ptr<FEditState> State;
	TWeakObjectPtr<UVoxelServiceSubsystem> VoxelService;
	double SinceSend = 0.0;
	int32 Sends = 0;
	uint8 NewType = 42;
	bool bReloadAsked = false;
	bool bPersisted = false;
};
} // namespace

REGISTER_CLIENT_STEP(FVoxelEditStep, 230)
