// The voxel-list merging stage: what it stores, what it hands to the world, which list wins, and its one worker.
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Tasks/TaskTestHelpers.h"
#include "VoxelTestWorld.h"
#include "Voxels/Data/VoxelDataManager.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <gtest/gtest.h>

namespace
{
// Builds a list entry from position and type alone; the voxel state keeps its defaults.
FChunkVoxelState Item(uint8 X, uint8 Y, uint8 Z, uint8 Type)
{
	FChunkVoxelState State;
	State.Vx = X;
	State.Vy = Y;
	State.Vz = Z;
	State.VoxelType = Type;
	return State;
}

TEST(VoxelDataManager, ListsBecomeChunksOfAirWithTheirTypesAndTheLaterListWins)
{
	FVoxelTestWorld Test({UVoxelDataManager::StaticClass()});
	UVoxelDataManager* Manager = Test.GameInstance->GetSubsystem<UVoxelDataManager>();
	ASSERT_NE(Manager, nullptr);

	// A failed list stores nothing.
	Manager->OnVoxelListReceived(false, 1, 2, 3, {Item(1, 1, 1, 5)});
	EXPECT_EQ(Manager->GetNumEntries(), 0);

	Manager->OnVoxelListReceived(true, 1, 2, 3, {Item(1, 1, 1, 5), Item(2, 0, 0, 6)});
	// The second list for the chunk replaces the first, it is not merged with it.
	Manager->OnVoxelListReceived(true, 1, 2, 3, {Item(3, 0, 0, 7), Item(16, 0, 0, 8)});
	// Three successful lists arrived for two chunk addresses, so two entries are stored. The
	// negative address must stay a key of its own.
	Manager->OnVoxelListReceived(true, -4, 0, 0, {Item(0, 0, 15, 9)});
	EXPECT_EQ(Manager->GetNumEntries(), 2);

	// PostSubsystemInit was not called here, so no worker competes for the entries and the test
	// drives the pass itself.
	Manager->ProcessEntries();
	EXPECT_EQ(Manager->GetNumEntries(), 0);
	// The entries leave the manager at once, but the chunks appear only after game-thread tasks
	// have run, so the test pumps them.
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.VoxelWorld->GetNumChunks() == 2; }, 10.0));
	const AVoxelChunk* Chunk = Test.VoxelWorld->GetChunk(1, 2, 3);
	ASSERT_NE(Chunk, nullptr);
	// Comparing the whole array also proves that (1, 1, 1) and (2, 0, 0) from the replaced list
	// are air.
	std::vector<uint8> Expected(4096, 0);
	// Index 16 is skipped, not wrapped onto (0, 1, 0).
	Expected[3] = 7;
	EXPECT_EQ(Chunk->GetVoxelArray(), Expected);
	const AVoxelChunk* Other = Test.VoxelWorld->GetChunk(-4, 0, 0);
	ASSERT_NE(Other, nullptr);
	EXPECT_EQ(Other->GetVoxel(0, 0, 15), 9);

	// Delivered entries are gone: a second pass hands nothing over.
	Manager->ProcessEntries();
	// Pumping gives a stray second delivery the chance to show before the voxels are compared
	// again.
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(1.0);
	EXPECT_EQ(Test.VoxelWorld->GetChunk(1, 2, 3)->GetVoxelArray(), Expected);
}

TEST(VoxelDataManager, OneWorkerRunsOnlyWithTheThreeServicesAndDeliversByItself)
{
	{
		// The manager is the only subsystem here; without the CDN, chunk and voxel services the
		// worker must not start.
		FVoxelTestWorld Alone({UVoxelDataManager::StaticClass()});
		UVoxelDataManager* Manager = Alone.GameInstance->GetSubsystem<UVoxelDataManager>();
		Manager->PostSubsystemInit();
		EXPECT_FALSE(Manager->IsWorkerRunning());
	}
	FVoxelTestWorld Test({UVoxelDataManager::StaticClass(), UCDNServiceSubsystem::StaticClass(), UChunkServiceSubsystem::StaticClass(),
		UVoxelServiceSubsystem::StaticClass()});
	UVoxelDataManager* Manager = Test.GameInstance->GetSubsystem<UVoxelDataManager>();
	Manager->PostSubsystemInit();
	// Repeated to cover initialisation while the worker is already running.
	Manager->PostSubsystemInit();
	EXPECT_TRUE(Manager->IsWorkerRunning());
	// ProcessEntries is not called in this test: the chunk can only appear through the worker's
	// own pass.
	Manager->OnVoxelListReceived(true, 0, 0, 0, {Item(4, 4, 4, 3)});
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.VoxelWorld->GetNumChunks() == 1; }, 10.0));
	EXPECT_EQ(Test.VoxelWorld->GetChunk(0, 0, 0)->GetVoxel(4, 4, 4), 3);
	// Shutting the game instance down must also end the worker.
	Test.GameInstance->Shutdown();
	EXPECT_FALSE(Manager->IsWorkerRunning());
}
} // namespace

TEST(VoxelDataManager, ServicesFindItAsTheirVoxelListReceiverAndNothingElse)
{
	// The chunk data manager is registered first, so the lookup has to pass over a subsystem that
	// is not the voxel-list receiver.
	FVoxelTestWorld WithIt({UChunkDataManager::StaticClass(), UVoxelDataManager::StaticClass()});
	EXPECT_EQ(IVoxelListReceiver::FindIn(WithIt.GameInstance), WithIt.GameInstance->GetSubsystem<UVoxelDataManager>());
	FVoxelTestWorld WithoutIt;
	EXPECT_EQ(IVoxelListReceiver::FindIn(WithoutIt.GameInstance), nullptr);
	EXPECT_EQ(IVoxelListReceiver::FindIn(nullptr), nullptr);
}
