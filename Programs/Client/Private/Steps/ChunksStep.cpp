// Loads the first cube: wires the voxel content, asks the chunk data manager for the 7 x 7 x 7 chunks around
// chunk (0, 0, 0) and drives UpdateWorld every frame until every chunk of the cube holds data and every
// non-empty one is meshed. Summary: requested, reRequested (chunks asked for again), loaded, cubeLoaded, meshed, faces, msToFirstCube and
// chunkFileFailures (downloads that brought no chunk, by cause).
#include "ClientStep.h"
#include "Content/HttpFailureWatcher.h"
#include "Content/VoxelContent.h"

#include "Engine/GameInstance.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"

#include "GameFramework/Pawn.h"
#include "HAL/PlatformTime.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"

namespace
{
class FChunksStep final : public FClientStep
{
public:
	std::string GetName() const override { return "chunks"; }
	double GetTimeoutSeconds() const override { return 90.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		std::string Text = "the first cube: " + FVoxelContent::Get().DescribeCube(FInt64Vector(0, 0, 0), Context.GameInstance);
		// Downloads that got no answer at all: the HTTP client's reason says why (refused, TLS, timeout).
		const UCDNServiceSubsystem* CDN = UGameInstance::GetSubsystem<UCDNServiceSubsystem>(Context.GameInstance);
		if (CDN != nullptr && CDN->GetFailureCounts().count("no answer") > 0)
		{
			if (const std::optional<std::string> Reason = HttpFailures.GetLastReason(CDN->GetCDNEndpoint()))
			{
				Text += " (no answer from " + CDN->GetCDNEndpoint() + ": " + *Reason + ")";
			}
		}
		return Text;
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		FVoxelContent& Content = FVoxelContent::Get();
		if (!Content.Wire(Context.GameInstance, Context.World, Context.Pawn, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		if (Context.Pawn)
		{
			Context.Pawn->SetActorLocation(FVector(800.0, 800.0, 800.0));
		}
		StartSeconds = FPlatformTime::Seconds();
		Content.GetChunkDataManager()->LoadInitialChunks();
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		FVoxelContent& Content = FVoxelContent::Get();
		Content.Tick();
		const FVoxelContent::FCubeCount Cube = Content.CountCube(FInt64Vector(0, 0, 0));
		UVoxelWorldSubsystem* Voxels = Content.GetVoxelWorld();
		Context.Figures->SetNumberField("requested", Content.GetChunkDataManager()->GetNumRequestsIssued());
		Context.Figures->SetNumberField("reRequested", Content.GetChunkDataManager()->GetNumReRequests());
		Context.Figures->SetNumberField("loaded", Voxels ? Voxels->GetNumChunks() : 0);
		Context.Figures->SetNumberField("cubeLoaded", Cube.Loaded);
		Context.Figures->SetNumberField("meshed", Cube.Meshed);
		Context.Figures->SetNumberField("faces", Cube.Faces);
		Context.Figures->SetObjectField("chunkFileFailures", FVoxelContent::GetChunkFileFailures(Context.GameInstance));
		if (Cube.Loaded == 343 && Cube.Meshed == Cube.NonEmpty)
		{
			Context.Figures->SetNumberField("msToFirstCube", static_cast<int64>((FPlatformTime::Seconds() - StartSeconds) * 1000.0));
			return EClientStepStatus::Succeeded;
		}
		return EClientStepStatus::Running;
	}

private:
	FHttpFailureWatcher HttpFailures;
	double StartSeconds = 0.0;
};
} // namespace

REGISTER_CLIENT_STEP(FChunksStep, 200)
