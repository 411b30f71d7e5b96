#include "Tasks/TaskTestHelpers.h"
#include "VoxelTestWorld.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
FChunkDataContainer Filled(const FInt64Vector& Coordinate, uint8 Type)
{
	FChunkDataContainer Data;
	Data.ChunkCoordinate = Coordinate;
	Data.VoxelData.assign(4096, Type);
	return Data;
}

FChunkDataContainer VoxelList(const FInt64Vector& Coordinate, uint8 X, uint8 Type)
{
	FChunkDataContainer Data;
	Data.ChunkCoordinate = Coordinate;
	FVoxelState State;
	State.Rotation = 2;
	Data.VoxelStatesMap[FVoxelCoordinate{1, X, 0, 0}] = FVoxelDefinition{1, Type, State};
	return Data;
}

// A manager without services or worker, whose batches are recorded instead of applied.
class ChunkDataManagerTest : public ::testing::Test
{
protected:
	ChunkDataManagerTest()
	{
		Test.Manager->SetBatchSinkForTesting([this](std::vector<FChunkDataContainer>& Batch) { Batches.push_back(Batch); });
	}

	void Request(const std::vector<FInt64Vector>& Coordinates) { Test.Manager->EnqueueChunksForRequesting(Coordinates); }
	bool PumpBatches(size_t Count)
	{
		return UE::Tasks::Testing::PumpGameThreadUntil([&] { return Batches.size() >= Count; }, 10.0);
	}

	FVoxelTestWorld Test;
	std::vector<std::vector<FChunkDataContainer>> Batches;
};

TEST_F(ChunkDataManagerTest, SourcePrecedenceAndVoxelLists)
{
	const FInt64Vector A(0, 0, 0), B(1, 0, 0), C(2, 0, 0), D(3, 0, 0);
	Request({A, B, C, D});
	Request({A});
	EXPECT_TRUE(Test.Manager->IsChunkRequested(A));
	Test.Manager->OnCDNDataReceived(true, A, Filled(A, 3));
	std::vector<FChunkDataContainer> Service = {Filled(A, 4), Filled(B, 5)};
	Test.Manager->OnGetChunkDataReceived(true, Service);
	Test.Manager->OnVoxelListDataReceived(true, C, VoxelList(C, 1, 9));
	Test.Manager->OnCDNDataReceived(true, D, Filled(D, 6));
	Test.Manager->OnVoxelListDataReceived(true, D, VoxelList(D, 20, 9));
	Test.Manager->OnCDNDataReceived(false, FInt64Vector(9, 9, 9), Filled(A, 1));
	EXPECT_FALSE(Test.Manager->IsChunkRequested(A));
	EXPECT_TRUE(Test.Manager->IsChunkDirty(A));

	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(1));
	std::unordered_map<FInt64Vector, FChunkDataContainer> Delivered;
	for (FChunkDataContainer& Chunk : Batches[0])
	{
		Delivered[Chunk.ChunkCoordinate] = Chunk;
	}
	ASSERT_EQ(Delivered.size(), 4u);
	// The chunk service's types win over the content delivery's.
	EXPECT_EQ(Delivered[A].VoxelData[0], 4);
	EXPECT_EQ(Delivered[B].VoxelData[0], 5);
	// Only a voxel list: AIR with the list's types and states.
	EXPECT_EQ(Delivered[C].VoxelData[0], 0);
	EXPECT_EQ(Delivered[C].VoxelData[1], 9);
	EXPECT_EQ(Delivered[C].VoxelStatesMap.size(), 1u);
	// A key of 16 or more keeps its state entry but touches no byte.
	EXPECT_EQ(std::count(Delivered[D].VoxelData.begin(), Delivered[D].VoxelData.end(), 9), 0);
	EXPECT_FALSE(Test.Manager->IsChunkInProcessing(A));
	EXPECT_TRUE(Test.Manager->GetDirtyChunks().empty());

	// The same data again clear the delivered flag but make nothing dirty.
	Test.Manager->OnCDNDataReceived(true, D, Filled(D, 6));
	EXPECT_FALSE(Test.Manager->IsChunkDirty(D));
	Test.Manager->ProcessDirtyChunksBatch();
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(1.0);
	EXPECT_EQ(Batches.size(), 1u);

	// Forgotten chunks take data only from the chunk service.
	Test.Manager->UnloadAllChunkData();
	Test.Manager->OnCDNDataReceived(true, A, Filled(A, 7));
	EXPECT_FALSE(Test.Manager->HasChunkEntry(A));
	Test.Manager->OnGetChunkDataReceived(true, Service);
	EXPECT_TRUE(Test.Manager->HasChunkEntry(A));
}

TEST_F(ChunkDataManagerTest, TenDirtyChunksGoAsEightThenTwo)
{
	std::vector<FChunkDataContainer> Service;
	for (int64 X = 0; X < 10; ++X)
	{
		Service.push_back(Filled(FInt64Vector(X, 0, 0), 1));
	}
	Test.Manager->OnGetChunkDataReceived(true, Service);
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(1));
	EXPECT_EQ(Batches[0].size(), 8u);
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(2));
	EXPECT_EQ(Batches[1].size(), 2u);
}

// The worker's batches keep to one per interval on average: a wake-up a little late does not push the ones after
// it back, and one much too late starts the count again instead of sending the missed batches back to back.
TEST(ChunkDataManagerPacing, BatchesStayOnTheirIntervalWithoutCatchingUp)
{
	constexpr double Interval = 0.016;
	struct FCase
	{
		const char* What;
		double Now;
		double Expected;
	};
	const FCase Cases[] = {
		{"on time", 10.0, 10.016},
		{"a poll late", 10.0016, 10.016},
		{"a quarter interval late", 10.0039, 10.016},
		{"later than that", 10.0045, 10.0205},
		{"a whole interval late", 10.016, 10.032},
		{"stalled for a tenth of a second", 10.1, 10.116},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_NEAR(UChunkDataManager::NextBatchDue(10.0, Case.Now, Interval), Case.Expected, 1e-9) << Case.What;
	}
	// Over many intervals woken a poll late every time, the batches come at the interval, not interval + poll.
	double DueAt = 0.0;
	for (int32 Batch = 0; Batch < 43; ++Batch)
	{
		DueAt = UChunkDataManager::NextBatchDue(DueAt, DueAt + 0.0016, Interval);
	}
	EXPECT_NEAR(DueAt, 43 * Interval, 1e-9);
}

TEST_F(ChunkDataManagerTest, AChunkDirtiedWhileInFlightIsDeliveredAfterwards)
{
	const FInt64Vector A(5, 5, 5);
	std::vector<FChunkDataContainer> First = {Filled(A, 1)};
	Test.Manager->OnGetChunkDataReceived(true, First);
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(Test.Manager->IsChunkInProcessing(A));
	// New data while the batch is still queued for the game thread: left out of any batch now ...
	std::vector<FChunkDataContainer> Second = {Filled(A, 2)};
	Test.Manager->OnGetChunkDataReceived(true, Second);
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(1));
	EXPECT_EQ(Batches[0][0].VoxelData[0], 1);
	// ... and queued again once the first batch is applied.
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(2));
	ASSERT_EQ(Batches[1].size(), 1u);
	EXPECT_EQ(Batches[1][0].VoxelData[0], 2);
}

TEST_F(ChunkDataManagerTest, ReRequestedChunksKeepTheirTypesUntilABaseAnswers)
{
	const FInt64Vector A(0, 1, 0);
	Request({A});
	Test.Manager->OnCDNDataReceived(true, A, Filled(A, 8));
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(1));
	// The player moved: A is asked for again and its voxel list answers first.
	Request({A});
	EXPECT_TRUE(Test.Manager->IsChunkRequested(A));
	Test.Manager->OnVoxelListDataReceived(true, A, VoxelList(A, 2, 3));
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(PumpBatches(2));
	EXPECT_EQ(Batches[1][0].VoxelData[0], 8);
	EXPECT_EQ(Batches[1][0].VoxelData[2], 3);
}

TEST_F(ChunkDataManagerTest, RequestsAreOrderedNearestFirst)
{
	std::vector<FInt64Vector> Coordinates = UChunkDataManager::MakeInitialCoordinates();
	ASSERT_EQ(Coordinates.size(), 343u);
	EXPECT_EQ(Coordinates[0], FInt64Vector(-3, -3, -3));
	EXPECT_EQ(Coordinates[1], FInt64Vector(-2, -3, -3));
	EXPECT_EQ(Coordinates[7], FInt64Vector(-3, -2, -3));
	UChunkDataManager::SortByDistance(Coordinates, FInt64Vector(0, 0, 0));
	EXPECT_EQ(Coordinates[0], FInt64Vector(0, 0, 0));
	EXPECT_EQ(Coordinates.back().X * Coordinates.back().X, 9);
	// Far-apart coordinates sort without overflowing.
	std::vector<FInt64Vector> Far = {FInt64Vector(std::numeric_limits<int64>::min(), 0, 0), FInt64Vector(5, 0, 0)};
	UChunkDataManager::SortByDistance(Far, FInt64Vector(std::numeric_limits<int64>::max(), 0, 0));
	EXPECT_EQ(Far[0], FInt64Vector(5, 0, 0));
}

TEST(ChunkDataManagerWorld, BatchesReachTheWorldAsChunkActors)
{
	FVoxelTestWorld Test;
	std::vector<FChunkDataContainer> Service = {Filled(FInt64Vector(0, 0, -1), 2), Filled(FInt64Vector(0, 1, -1), 2),
		Filled(FInt64Vector(1, 0, -1), 2), Filled(FInt64Vector(1, 1, -1), 2)};
	Test.Manager->OnGetChunkDataReceived(true, Service);
	Test.Manager->ProcessDirtyChunksBatch();
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.VoxelWorld->GetNumChunks() == 4; }, 10.0));
	EXPECT_TRUE(Test.VoxelWorld->ValidateOriginChunks());
	EXPECT_EQ(Test.VoxelWorld->GetChunk(1, 1, -1)->GetNumFaces(), 6 * 256);
}

TEST(ChunkDataManagerWorld, DeinitializeWaitsForTheWorkerAndDropsLateBatches)
{
	auto Test = std::make_unique<FVoxelTestWorld>();
	Test->Manager->ProcessDirtyChunks();
	EXPECT_TRUE(Test->Manager->IsDirtyWorkerRunning());
	std::vector<FChunkDataContainer> Service = {Filled(FInt64Vector(0, 0, 0), 2)};
	Test->Manager->OnGetChunkDataReceived(true, Service);
	Test->GameInstance->Shutdown();
	EXPECT_FALSE(Test->Manager->IsDirtyWorkerRunning());
	// Whatever the worker queued for the game thread finds the manager shut down.
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(1.0);
	EXPECT_EQ(Test->VoxelWorld->GetNumChunks(), 0);
	Test.reset();
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(1.0);
}

// Producers on several threads, the worker, the game thread applying batches and teleports wiping everything:
// run under the thread sanitizer to show the locking.
TEST(ChunkDataManagerStress, ProducersWorkerAndTeleport)
{
	FVoxelTestWorld Test;
	Test.Manager->ProcessDirtyChunks();
	std::atomic<bool> bStop{false};
	std::vector<std::thread> Producers;
	for (int32 Thread = 0; Thread < 4; ++Thread)
	{
		Producers.emplace_back([&, Thread] {
			int32 Round = 0;
			while (!bStop.load())
			{
				const FInt64Vector C(Thread, Round % 7, 0);
				std::vector<FChunkDataContainer> Service = {Filled(C, static_cast<uint8>(1 + Round % 5))};
				Test.Manager->OnGetChunkDataReceived(true, Service);
				Test.Manager->EnqueueChunksAroundCenter(FInt64Vector(Thread, 0, 0), {C, FInt64Vector(Thread, 9, 9)});
				Test.Manager->OnCDNDataReceived(true, C, Filled(C, 3));
				Test.Manager->OnVoxelListDataReceived(true, C, VoxelList(C, static_cast<uint8>(Round % 16), 4));
				Test.Manager->SetNewCenterCoordinate(FInt64Vector(Round, 0, 0));
				Test.Manager->UnloadFarOffChunksData({FInt64Vector(Thread, 9, 9)});
				++Round;
			}
		});
	}
	// A fixed number of frames, not a time budget: under a sanitizer or on a loaded machine each frame is slower,
	// and the test is about interleavings, not speed.
	int32 Frames = 0;
	while (Frames < 60)
	{
		UE::Tasks::Testing::PumpGameThreadUntilEmpty(0.01);
		Test.Tick();
		if (++Frames % 25 == 0)
		{
			Test.VoxelWorld->TeleportToChunk(1000 * Frames, 0, 0);
			Test.VoxelWorld->TeleportToChunk(0, 0, 0);
		}
		Test.Manager->ProcessDirtyChunksBatch();
	}
	bStop.store(true);
	for (std::thread& Producer : Producers)
	{
		Producer.join();
	}
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.Manager->GetNumBatchesInFlight() == 0; }, 10.0));
}
} // namespace
