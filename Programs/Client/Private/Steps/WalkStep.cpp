// Walks the player five chunks along +X, driving UpdateWorld every frame, until the cube around the new place has
// loaded: chunks left behind are unloaded and new ones loaded on the way.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Content/VoxelContent.h"

#include "GameFramework/Pawn.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <unordered_set>

namespace
{
class FWalkStep final : public FClientStep
{
public:
	static constexpr double WalkUnitsPerFrame = 160.0;
	static constexpr int64 WalkChunks = 5;

	std::string GetName() const override { return "walk"; }
	// The second player only walks its path.
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags); }
	double GetTimeoutSeconds() const override { return 90.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		if (Context.VoxelWorld == nullptr)
		{
			return "the voxel world";
		}
		const FInt64Vector Center = Context.VoxelWorld->LastRequestedCenterChunk;
		return "the cube around chunk " + std::to_string(Center.X) + "," + std::to_string(Center.Y) + "," + std::to_string(Center.Z) +
			" on the way to chunk " + std::to_string(WalkChunks) + ": " + FVoxelContent::Get().DescribeCube(Center, Context.GameInstance);
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		for (const auto& [Key, Chunk] : Context.VoxelWorld->VoxelChunks)
		{
			Before.insert(FInt64Vector(Key.X, Key.Y, Key.Z));
		}
		StartX = Context.Pawn->GetActorLocation().X;
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		FVoxelContent& Content = FVoxelContent::Get();
		UVoxelWorldSubsystem* Voxels = Context.VoxelWorld;
		APawn* Pawn = Context.Pawn;
		const double TargetX = StartX + WalkChunks * FChunkSpace::ChunkWorldSize;
		FVector Location = Pawn->GetActorLocation();
		if (Location.X < TargetX)
		{
			Location.X = std::min(TargetX, Location.X + WalkUnitsPerFrame);
			Pawn->SetActorLocation(Location);
		}
		Content.Tick();

		int32 Unloaded = 0;
		for (const FInt64Vector& Coordinate : Before)
		{
			Unloaded += Voxels->GetChunk(Coordinate.X, Coordinate.Y, Coordinate.Z) == nullptr;
		}
		int32 Loaded = 0;
		for (const auto& [Key, Chunk] : Voxels->VoxelChunks)
		{
			Loaded += !Before.contains(FInt64Vector(Key.X, Key.Y, Key.Z));
		}
		Context.Figures->SetNumberField("chunksUnloaded", Unloaded);
		Context.Figures->SetNumberField("chunksLoaded", Loaded);
		const FVoxelContent::FCubeCount Cube = Content.CountCube(Voxels->LastRequestedCenterChunk);
		const bool bArrived = Location.X >= TargetX && Voxels->LastRequestedCenterChunk.X >= WalkChunks - 1;
		return bArrived && Cube.Loaded == 343 && Unloaded > 0 && Loaded > 0 ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}

private:
	std::unordered_set<FInt64Vector> Before;
	double StartX = 0.0;
};
} // namespace

REGISTER_CLIENT_STEP(FWalkStep, 210)
