// Teleports beyond the 625-chunk range, so the origin offset moves and everything loaded is dropped, places the
// player in the target chunk, asks for the cube around it and waits until it has loaded.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Content/VoxelContent.h"

#include "GameFramework/Pawn.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

namespace
{
class FTeleportStep final : public FClientStep
{
public:
	static constexpr int64 TargetX = 1000;

	std::string GetName() const override { return "teleport"; }
	// The second player only walks its path.
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags); }
	double GetTimeoutSeconds() const override { return 90.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		return "the cube around chunk " + std::to_string(TargetX) +
			",0,0: " + FVoxelContent::Get().DescribeCube(FInt64Vector(TargetX, 0, 0), Context.GameInstance);
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		FVoxelContent& Content = FVoxelContent::Get();
		UVoxelWorldSubsystem* Voxels = Context.VoxelWorld;
		APawn* Pawn = Context.Pawn;
		const int32 RebasesBefore = Content.GetOriginRebases();
		Voxels->TeleportToChunk(TargetX, 0, 0);
		bRebased = Content.GetOriginRebases() > RebasesBefore && Voxels->OriginOffset == FInt64Vector(TargetX, 0, 0);
		Context.Figures->SetBoolField("originRebased", bRebased);
		if (!bRebased)
		{
			Context.Error = "the teleport did not rebase the origin";
			return EClientStepStatus::Failed;
		}
		// The target chunk's minimum corner is the local origin now; placing the player is the content's part.
		Pawn->SetActorLocation(FVector(800.0, 800.0, 800.0));
		Voxels->RequestChunksAround(FInt64Vector(TargetX, 0, 0), 3);
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		FVoxelContent& Content = FVoxelContent::Get();
		Content.Tick();
		const FVoxelContent::FCubeCount Cube = Content.CountCube(FInt64Vector(TargetX, 0, 0));
		Context.Figures->SetNumberField("loaded", Cube.Loaded);
		return Cube.Loaded == 343 ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}

private:
	bool bRebased = false;
};
} // namespace

REGISTER_CLIENT_STEP(FTeleportStep, 220)
