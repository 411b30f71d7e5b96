// A walk out of a loaded cube of chunks and back: every chunk unloaded on the way frees what it owned (its actor,
// components, mesh sections and their render buffers, materials, scene primitives, map entries), so the counts
// after the walk are those before it.

#include "Components/ProceduralMeshComponent.h"
#include "DynamicRHI.h"
#include "RenderCommands.h"
#include "RendererModule.h"
#include "Scene.h"
#include "UObject/UObjectGlobals.h"
#include "VoxelTestWorld.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct FWorldCounts
{
	int32 LiveObjects = 0;
	int32 Actors = 0;
	int32 Chunks = 0;
	int32 ScenePrimitives = 0;
	int32 ManagerEntries = 0;

	bool operator==(const FWorldCounts& Other) const = default;
};

void PrintTo(const FWorldCounts& Counts, std::ostream* Out)
{
	*Out << "{objects " << Counts.LiveObjects << ", actors " << Counts.Actors << ", chunks " << Counts.Chunks << ", primitives "
		 << Counts.ScenePrimitives << ", manager entries " << Counts.ManagerEntries << "}";
}

class FChunkWalkWorld
{
public:
	FChunkWalkWorld()
	{
		FRHIInitOptions Options;
		Options.Backend = ERHIBackend::Null;
		bRHIReady = RHIInit(Options, RHIError);
		Voxels = std::make_unique<FVoxelTestWorld>();
		Scene = FRendererModule::Get().AllocateScene(Voxels->World);
	}
	~FChunkWalkWorld()
	{
		Voxels.reset();
		FlushRenderingCommands();
		FRendererModule::Get().ReleaseRenderResources_RenderThread();
		if (bRHIReady)
		{
			RHIExit();
		}
	}
	FChunkWalkWorld(const FChunkWalkWorld&) = delete;
	FChunkWalkWorld& operator=(const FChunkWalkWorld&) = delete;

	// The 3x3x3 chunks around Center: ground in the lower half, a voxel with its own atlas in each, as a batch of
	// the chunk data manager would bring them; then the far ones are unloaded and the frame ends.
	void StandAt(const FInt64Vector& Center)
	{
		UVoxelWorldSubsystem& World = *Voxels->VoxelWorld;
		World.CurrentChunkCoord = Center;
		World.UnloadFarChunks();
		std::vector<FChunkDataContainer> Batch;
		for (int64 DX = -1; DX <= 1; ++DX)
		{
			for (int64 DY = -1; DY <= 1; ++DY)
			{
				for (int64 DZ = -1; DZ <= 1; ++DZ)
				{
					FChunkDataContainer& Data = Batch.emplace_back();
					Data.ChunkCoordinate = FInt64Vector(Center.X + DX, Center.Y + DY, Center.Z + DZ);
					Data.VoxelData.assign(4096, 0);
					std::fill(Data.VoxelData.begin(), Data.VoxelData.begin() + 2048, static_cast<uint8>(1 + (DX + 1)));
					FVoxelState State;
					State.AtlasOverride = 7;
					Data.VoxelStatesMap[FVoxelCoordinate{0, 0, 0, 0}] = FVoxelDefinition{1, 2, State};
				}
			}
		}
		World.UpdateChunks(Batch);
		EndFrame();
	}

	void EndFrame()
	{
		Voxels->Tick();
		FlushRenderingCommands();
	}

	FWorldCounts Count() const
	{
		FWorldCounts Counts;
		Counts.LiveObjects = GetNumLiveObjects();
		Counts.Actors = static_cast<int32>(Voxels->World->GetActors().size());
		Counts.Chunks = Voxels->VoxelWorld->GetNumChunks();
		Counts.ScenePrimitives = Scene ? Scene->GetNumPrimitives_GameThread() : -1;
		Counts.ManagerEntries = Voxels->Manager ? Voxels->Manager->GetNumChunkEntries() : -1;
		return Counts;
	}

	bool bRHIReady = false;
	std::string RHIError;
	std::unique_ptr<FVoxelTestWorld> Voxels;
	FScene* Scene = nullptr;
};

TEST(ChunkUnload, AWalkOutAndBackLeavesWhatItFound)
{
	FChunkWalkWorld Walk;
	ASSERT_TRUE(Walk.bRHIReady) << Walk.RHIError;
	// Arrived at 0 from +X, as the walk back will: the cubes at 6, 3 and 0 are within the load distance.
	for (int64 X = 6; X >= 0; X -= 3)
	{
		Walk.StandAt(FInt64Vector(X, 0, 0));
	}
	const FWorldCounts Before = Walk.Count();
	ASSERT_EQ(Before.Chunks, 81);
	ASSERT_GE(Before.ScenePrimitives, 81) << "every chunk's mesh is in the scene";

	// A section's arrays are shared by the component and the render side's buffers: once the chunk is gone, nobody
	// may hold them.
	AVoxelChunk* First = Walk.Voxels->VoxelWorld->GetChunk(0, 0, 0);
	ASSERT_NE(First, nullptr);
	ASSERT_EQ(First->mesh->GetNumSections(), 2) << "the ground and the voxel with its own atlas";
	const std::weak_ptr<const uint8> Positions = First->mesh->GetProcMeshSection(0)->Positions.GetSharedBytes();
	const std::weak_ptr<const uint8> AtlasIndices = First->mesh->GetProcMeshSection(1)->Indices.GetSharedBytes();
	ASSERT_FALSE(Positions.expired());

	// Out in a straight line, far beyond the load distance, then back.
	for (int64 X = 3; X <= 30; X += 3)
	{
		Walk.StandAt(FInt64Vector(X, 0, 0));
		// The cubes at X, X - 3 and X - 6 are within the load distance; everything behind them is gone.
		ASSERT_LE(Walk.Count().Chunks, 81) << "at " << X;
	}
	EXPECT_TRUE(Positions.expired()) << "an unloaded chunk's mesh outlives it";
	EXPECT_TRUE(AtlasIndices.expired());
	for (int64 X = 27; X >= 0; X -= 3)
	{
		Walk.StandAt(FInt64Vector(X, 0, 0));
	}
	Walk.EndFrame();
	Walk.EndFrame();
	EXPECT_EQ(Walk.Count(), Before);
}
} // namespace
