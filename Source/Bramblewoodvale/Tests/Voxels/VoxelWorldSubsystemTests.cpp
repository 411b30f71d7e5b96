/*
 * Drives the voxel world subsystem inside a small test world and checks what it does to chunk
 * actors, to the origin and to its chunk source. Most tests push chunk data in with UpdateChunks,
 * move the player with UpdateWorld or TeleportToChunk, then read the subsystem's state back.
 * Positions passed to UpdateWorld are relative to the shifted origin, while chunk coordinates stay
 * absolute, so OriginOffset links the two. A recording chunk source and a rebasable actor stand at
 * the far ends of the subsystem's calls, and the order of frames matters because some decisions
 * use the previous frame's chunk.
 */
#include "Components/SceneComponent.h"
#include "Tasks/TaskTestHelpers.h"
#include "VoxelTestWorld.h"
#include "Voxels/Core/ActorsOriginLocationRebaser.h"
#include "Voxels/Core/ChunkSource.h"
#include "Voxels/Core/OriginRebasable.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <gtest/gtest.h>

// Reports a fixed unshifted location, so a test can tell where the rebaser ought to put the actor
// after an origin shift.
class ARebasableTestActor : public AActor, public IOriginRebasable
{
	GENERATED_CLASS(ARebasableTestActor, AActor)

public:
	// The actor needs a root component, since that is what holds its location; without one there
	// would be nothing to move.
	ARebasableTestActor() { SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root")); }
	FVector Original = FVector(0, 0, 0);
	virtual FVector GetActorOriginalLocation_Implementation() const override { return Original; }
};
IMPLEMENT_CLASS(ARebasableTestActor);

// A chunk source that records what the world asks of it.
class URecordingChunkSource : public UObject, public IChunkSource
{
	GENERATED_CLASS(URecordingChunkSource, UObject)

public:
	std::vector<FInt64Vector> Centers;
	std::vector<FInt64Vector> Unloaded;
	int32 NumUnloadAll = 0;
	virtual void RequestChunksAsync(const FInt64Vector& Center, std::vector<FInt64Vector> ChunkCoordinates) override
	{
		// Each request must carry the full cube of 7 * 7 * 7 chunks, whichever test triggers it.
		EXPECT_EQ(ChunkCoordinates.size(), 343u);
		Centers.push_back(Center);
	}
	virtual void UnloadFarOffChunksData(const std::vector<FInt64Vector>& ChunkCoordinates) override
	{
		// Appends across calls, so the list shows which chunks were let go and in what order, but
		// not how many calls it took.
		Unloaded.insert(Unloaded.end(), ChunkCoordinates.begin(), ChunkCoordinates.end());
	}
	virtual void UnloadAllChunkData() override { ++NumUnloadAll; }
	virtual void ForgetChunksBeyond(const FInt64Vector& Center, int64 Distance) override { Forgotten.emplace_back(Center, Distance); }
	std::vector<std::pair<FInt64Vector, int64>> Forgotten;
};
IMPLEMENT_CLASS(URecordingChunkSource);

namespace
{
// Builds one chunk of 16 * 16 * 16 = 4096 voxels, with the first 256 set to Fill and the rest 0,
// so the chunk is neither empty nor full.
FChunkDataContainer Container(int64 X, int64 Y, int64 Z, uint8 Fill)
{
	FChunkDataContainer Data;
	Data.ChunkCoordinate = FInt64Vector(X, Y, Z);
	Data.VoxelData.assign(4096, 0);
	std::fill(Data.VoxelData.begin(), Data.VoxelData.begin() + 256, Fill);
	return Data;
}

TEST(VoxelWorldSubsystem, UpdateChunksSpawnsPlacesAndMeshesOnce)
{
	FVoxelTestWorld Test;
	std::vector<FChunkDataContainer> Batch = {Container(2, -1, 0, 5)};
	FVoxelState State;
	State.Rotation = 1;
	Batch[0].VoxelStatesMap[FVoxelCoordinate{1, 0, 0, 0}] = FVoxelDefinition{1, 6, State};
	// As the chunk data manager builds them: the listed types are already in the bytes.
	Batch[0].VoxelData[0] = 6;
	Test.VoxelWorld->OriginOffset = FInt64Vector(1, 0, 0);
	Test.VoxelWorld->UpdateChunks(Batch);
	AVoxelChunk* Chunk = Test.VoxelWorld->GetChunk(2, -1, 0);
	ASSERT_NE(Chunk, nullptr);
	// The actor sits at the chunk's centre relative to the offset: X is (2 - 1) * 1600 + 800 =
	// 2400, Y is -1 * 1600 + 800 = -800.
	EXPECT_EQ(Chunk->GetActorLocation(), FVector(2400.0, -800.0, 800.0));
	EXPECT_EQ(Chunk->GetVoxel(0, 0, 0), 6);
	EXPECT_EQ(Chunk->GetVoxelState(0, 0, 0).Rotation, 1);
	EXPECT_EQ(Chunk->GetNumRebuilds(), 1);
	// The same data again must neither rebuild the mesh nor add a chunk.
	Test.VoxelWorld->UpdateChunks(Batch);
	EXPECT_EQ(Chunk->GetNumRebuilds(), 1);
	EXPECT_EQ(Test.VoxelWorld->GetNumChunks(), 1);
}

TEST(VoxelWorldSubsystem, CreateVoxelChunkReplacesAndDestroysTheOldActor)
{
	FVoxelTestWorld Test;
	AVoxelChunk* First = Test.VoxelWorld->CreateVoxelCube(0, 0, 0, 3);
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->GetNumRebuilds(), 1);
	FChunkVoxelState Item;
	Item.Vx = 1;
	Item.VoxelType = 3;
	Item.VoxelState.AtlasOverride = 2;
	AVoxelChunk* Second = Test.VoxelWorld->CreateVoxelChunk(0, 0, 0, Test.VoxelWorld->GetFullArray(3), {Item});
	ASSERT_NE(Second, nullptr);
	EXPECT_FALSE(IsValid(First));
	EXPECT_EQ(Test.VoxelWorld->GetChunk(0, 0, 0), Second);
	// Built once, after its states were in place: the atlas section is there.
	EXPECT_EQ(Second->GetNumRebuilds(), 1);
	EXPECT_EQ(Second->mesh->GetNumSections(), 2);

	// New states with unchanged types still show.
	FChunkVoxelState Turned = Item;
	Turned.Vx = 2;
	Test.VoxelWorld->UpdateChunk(0, 0, 0, Test.VoxelWorld->GetFullArray(3), {Turned});
	EXPECT_EQ(Second->GetNumRebuilds(), 2);
	EXPECT_EQ(Second->GetVoxelState(2, 0, 0).AtlasOverride, 2);
	// Neither types nor states differ this time, so the rebuild count stays at 2.
	Test.VoxelWorld->UpdateChunk(0, 0, 0, Test.VoxelWorld->GetFullArray(3), {Turned});
	EXPECT_EQ(Second->GetNumRebuilds(), 2);
	EXPECT_EQ(Test.VoxelWorld->UpdateVoxels(9, 9, 9, {}), nullptr);
	// This position falls in chunk 62, which was never created, so the call has no voxel to change
	// and must simply return.
	Test.VoxelWorld->UpdateVoxelAtWorldCoord(FVector(100.0e3, 0, 0), 1);
	// With voxels 100 units wide, 150, 50 and 1550 fall in voxel 1, 0 and 15, the top layer of
	// chunk 0.
	Test.VoxelWorld->UpdateVoxelAtWorldCoord(FVector(150.0, 50.0, 1550.0), 0);
	EXPECT_EQ(Second->GetVoxel(1, 0, 15), 0);
}

TEST(VoxelWorldSubsystem, DistancesHideKeepAndDestroy)
{
	FVoxelTestWorld Test;
	std::vector<FChunkDataContainer> Batch = {Container(7, 0, 0, 1), Container(8, 0, 0, 1), Container(0, 0, 0, 1),
		Container(int64(1) << 32, 0, 0, 1)};
	Test.VoxelWorld->UpdateChunks(Batch);
	ASSERT_EQ(Test.VoxelWorld->GetNumChunks(), 4);
	AVoxelChunk* Seven = Test.VoxelWorld->GetChunk(7, 0, 0);
	Test.VoxelWorld->UnloadFarChunks();
	// 7 away stays visible; 8 and 2^32 away (which a 32-bit distance would read as 0) are destroyed.
	EXPECT_EQ(Test.VoxelWorld->GetNumChunks(), 2);
	EXPECT_FALSE(Seven->IsChunkHidden());
	EXPECT_EQ(Test.VoxelWorld->GetChunk(8, 0, 0), nullptr);
	EXPECT_EQ(Test.VoxelWorld->GetChunk(int64(1) << 32, 0, 0), nullptr);

	// None of these three calls may leave a mark: both distances still read 7 afterwards. The last
	// value, 6, would put the load distance below the render distance.
	Test.VoxelWorld->SetRenderDistance(0);
	Test.VoxelWorld->SetLoadDistance(101);
	Test.VoxelWorld->SetLoadDistance(6);
	EXPECT_EQ(Test.VoxelWorld->RenderDistance, 7);
	EXPECT_EQ(Test.VoxelWorld->LoadDistance, 7);
	Test.VoxelWorld->SetLoadDistance(10);
	Test.VoxelWorld->SetRenderDistance(5);
	// Brings back the chunks destroyed above. With render distance 5 and load distance 10, chunks
	// 7 and 8 now both survive the unload, but 7 is hidden and only 8 is stale.
	Test.VoxelWorld->UpdateChunks(Batch);
	Test.VoxelWorld->UnloadFarChunks();
	EXPECT_TRUE(Test.VoxelWorld->GetChunk(7, 0, 0)->IsChunkHidden());
	EXPECT_TRUE(Test.VoxelWorld->GetChunk(8, 0, 0)->IsStale());
	EXPECT_FALSE(Test.VoxelWorld->GetChunk(7, 0, 0)->IsStale());
}

TEST(VoxelWorldSubsystem, OriginShiftsOnceAndARefusedShiftChangesNothing)
{
	FVoxelTestWorld Test;
	int32 Broadcasts = 0;
	Test.VoxelWorld->OnOriginRebased.AddLambda([&Broadcasts] { ++Broadcasts; });
	Test.World->bEnableWorldOriginRebasing = false;
	// 1.0e6 / 1600 = 625, so the player's chunk is still tracked although the origin may not move.
	Test.VoxelWorld->UpdateWorld(FVector(1.0e6, 0, 0));
	EXPECT_EQ(Test.VoxelWorld->OriginOffset, FInt64Vector(0, 0, 0));
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(0, 0, 0));
	EXPECT_EQ(Broadcasts, 0);
	EXPECT_EQ(Test.VoxelWorld->CurrentChunkCoord, FInt64Vector(625, 0, 0));

	Test.World->bEnableWorldOriginRebasing = true;
	// The offset is still 0 here, so 1001600 / 1600 gives chunk 626, and the origin moves by
	// exactly 626 * 1600 = 1001600 units.
	Test.VoxelWorld->UpdateWorld(FVector(1.0e6 + 1600.0, 0, 0));
	EXPECT_EQ(Test.VoxelWorld->OriginOffset, FInt64Vector(626, 0, 0));
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(1001600, 0, 0));
	EXPECT_EQ(Broadcasts, 1);
	EXPECT_EQ(Test.VoxelWorld->CurrentChunkCoord, FInt64Vector(626, 0, 0));
	// The player's chunk is unchanged by the shift, so standing there shifts nothing more.
	Test.VoxelWorld->UpdateWorld(FVector(10.0, 0, 0));
	EXPECT_EQ(Broadcasts, 1);
	// Huge and NaN positions never shift.
	Test.VoxelWorld->UpdateWorld(FVector(1.0e300, 0, 0));
	Test.VoxelWorld->UpdateWorld(FVector(std::numeric_limits<double>::quiet_NaN(), 0, 0));
	EXPECT_EQ(Broadcasts, 1);
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(1001600, 0, 0));
}

TEST(VoxelWorldSubsystem, TeleportBeyondRangeUnloadsAndRebases)
{
	FVoxelTestWorld Test;
	std::vector<FChunkDataContainer> Batch = {Container(0, 0, 0, 1)};
	Test.VoxelWorld->UpdateChunks(Batch);
	Test.VoxelWorld->UpdateWorld(FVector(10, 10, 10));
	int32 Broadcasts = 0;
	Test.VoxelWorld->OnOriginRebased.AddLambda([&Broadcasts] { ++Broadcasts; });
	// 624 chunks away is still in range: no shift, and the loaded chunk stays.
	Test.VoxelWorld->TeleportToChunk(624, 0, 0);
	EXPECT_EQ(Broadcasts, 0);
	EXPECT_EQ(Test.VoxelWorld->GetNumChunks(), 1);

	ARebasableTestActor* Rebasable = Test.World->SpawnActor<ARebasableTestActor>();
	ASSERT_NE(Rebasable, nullptr);
	// Set before the long teleport, because the shift places the actor from this value.
	Rebasable->Original = FVector(800, 0, 0);
	AActorsOriginLocationRebaser* Rebaser = Test.World->SpawnActor<AActorsOriginLocationRebaser>();
	Rebaser->SetVoxelWorldController(Test.VoxelWorld);
	// Setting the same controller twice must not disturb the result checked below.
	Rebaser->SetVoxelWorldController(Test.VoxelWorld);

	Test.VoxelWorld->TeleportToChunk(1000, 0, 0);
	EXPECT_EQ(Broadcasts, 1);
	EXPECT_EQ(Test.VoxelWorld->GetNumChunks(), 0);
	EXPECT_EQ(Test.VoxelWorld->CurrentChunk, nullptr);
	EXPECT_EQ(Test.VoxelWorld->OriginOffset, FInt64Vector(1000, 0, 0));
	// The shift is 1000 chunks * 1600 = 1600000 units, taken once from the original X of 800.
	EXPECT_EQ(Rebasable->GetActorLocation(), FVector(800.0 - 1600000.0, 0, 0));
	// The range follows the new offset: 1624 is 624 chunks from 1000.
	EXPECT_TRUE(Test.VoxelWorld->ChunkCoordsInRange(1624, 0, 0));
}

TEST(VoxelWorldSubsystem, MovesBeyondThreeChunksRequestTheCube)
{
	FVoxelTestWorld Test;
	// Chunk 3 is exactly three chunks from the start, which is not yet far enough; chunk 4 is.
	Test.VoxelWorld->UpdateWorld(FVector(3 * 1600.0 + 1, 0, 0));
	EXPECT_EQ(Test.VoxelWorld->GetNumCubeRequests(), 0);
	Test.VoxelWorld->UpdateWorld(FVector(4 * 1600.0 + 1, 0, 0));
	EXPECT_EQ(Test.VoxelWorld->GetNumCubeRequests(), 1);
	EXPECT_EQ(Test.VoxelWorld->LastRequestedCenterChunk, FInt64Vector(4, 0, 0));
	// The request reaches the manager asynchronously, so the game thread is pumped for up to 10
	// seconds. (7, 3, -3) is a corner of the cube around (4, 0, 0).
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.Manager->IsChunkRequested(FInt64Vector(7, 3, -3)); }, 10.0));
	EXPECT_EQ(Test.Manager->GetCurrentCenterChunkCoordinate(), FInt64Vector(4, 0, 0));
	const std::vector<FInt64Vector> Cube = UVoxelWorldSubsystem::MakeCubeCoordinates(FInt64Vector(4, 0, 0));
	ASSERT_EQ(Cube.size(), 343u);
	// The cube starts at its lowest corner, 4 - 3 = 1 on X, and Z runs fastest.
	EXPECT_EQ(Cube.front(), FInt64Vector(1, -3, -3));
	EXPECT_EQ(Cube[1], FInt64Vector(1, -3, -2));
}

TEST(VoxelWorldSubsystem, TheChunkSourceSetIsAskedAndAGoneOneFallsBackToTheManager)
{
	FVoxelTestWorld Test;
	URecordingChunkSource* Source = NewObject<URecordingChunkSource>();
	Test.VoxelWorld->SetChunkSource(Source);

	std::vector<FChunkDataContainer> Batch = {Container(0, 0, 0, 1), Container(5, 0, 0, 1)};
	Test.VoxelWorld->UpdateChunks(Batch);
	Test.VoxelWorld->UpdateWorld(FVector(4 * 1600.0 + 1, 0, 0));
	ASSERT_EQ(Source->Centers.size(), 1u);
	EXPECT_EQ(Source->Centers[0], FInt64Vector(4, 0, 0));
	// Distances are measured from the chunk of the frame before: only the third frame lets chunk 0 go.
	Test.VoxelWorld->UpdateWorld(FVector(12 * 1600.0 + 1, 0, 0));
	// From chunk 4, chunk 0 was only 4 away. Measured from chunk 12 it is 12 away and goes, while
	// chunk 5 is exactly 7 away and stays.
	Test.VoxelWorld->UpdateWorld(FVector(12 * 1600.0 + 1, 0, 0));
	EXPECT_EQ(Source->Unloaded, std::vector<FInt64Vector>{FInt64Vector(0, 0, 0)});
	EXPECT_EQ(Source->Centers.size(), 2u);
	// What was asked for and never came is let go at the same distance, once per chunk the player enters.
	const std::vector<std::pair<FInt64Vector, int64>> Forgotten = {{FInt64Vector(4, 0, 0), 7}, {FInt64Vector(12, 0, 0), 7}};
	// Three frames but two entries, as the third frame stayed in chunk 12.
	EXPECT_EQ(Source->Forgotten, Forgotten);
	Test.VoxelWorld->TeleportToChunk(5000, 0, 0);
	EXPECT_EQ(Source->NumUnloadAll, 1);
	// The manager must have seen nothing while the recording source was set.
	EXPECT_FALSE(Test.Manager->IsChunkRequested(FInt64Vector(4, 0, 0)));

	Source->ConditionalBeginDestroy();
	// The offset is 5000 after the teleport, so local chunk 5 is chunk 5005. This is the third
	// cube request, as the teleport made none itself.
	Test.VoxelWorld->UpdateWorld(FVector(5 * 1600.0 + 1, 0, 0));
	EXPECT_EQ(Test.VoxelWorld->GetNumCubeRequests(), 3);
	EXPECT_EQ(Test.VoxelWorld->LastRequestedCenterChunk, FInt64Vector(5005, 0, 0));
	// 5008 is 5005 + 3, the far face of the cube, now requested from the manager.
	EXPECT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.Manager->IsChunkRequested(FInt64Vector(5008, 0, 0)); }, 10.0));
}
} // namespace
