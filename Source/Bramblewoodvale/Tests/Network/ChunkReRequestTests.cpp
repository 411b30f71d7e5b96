// Chunks whose chunk files fail or never come back: the chunk data manager asks for them again, with a backoff,
// and never shows such a chunk as AIR in the meantime. The content delivery runs against a loopback HTTP server.
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkFileParser.h"
#include "Voxels/Data/ChunkDataManager.h"

#include <gtest/gtest.h>

#include <mutex>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
class ChunkReRequestTest : public ::testing::Test
{
protected:
	ChunkReRequestTest()
		: Game({UGameSessionSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass(), UChunkDataManager::StaticClass()})
	{
		Manager = Game.Get<UChunkDataManager>();
		Manager->SetBatchSinkForTesting([this](std::vector<FChunkDataContainer>& Batch) {
			for (const FChunkDataContainer& Chunk : Batch)
			{
				Delivered.push_back(Chunk);
			}
		});
		Game.PostSubsystemInitAll();
		std::string Endpoint = Server.GetUrl();
		Endpoint.resize(Endpoint.rfind('/'));
		ServerEndpoint = Endpoint;
		Game.Get<UCDNServiceSubsystem>()->SetCDNEndpoint(ServerEndpoint);
	}

	static std::string ChunkFileOf(uint8 Type) { return std::string(4096, static_cast<char>(Type)); }

	size_t CountFileRequests(const FInt64Vector& Chunk) const
	{
		const std::string Path =
			FChunkFileParser::BuildChunkFileUrl("", Game.Get<UGameSessionSubsystem>()->GetMapID(), Chunk.X, Chunk.Y, Chunk.Z);
		size_t Count = 0;
		for (const FLoopbackHttpServer::FRequest& Request : Server.GetRequests())
		{
			Count += Request.Target == Path;
		}
		return Count;
	}

	FTestGameInstance Game;
	UChunkDataManager* Manager = nullptr;
	FLoopbackHttpServer Server;
	std::string ServerEndpoint;
	// Game thread.
	std::vector<FChunkDataContainer> Delivered;
};

TEST_F(ChunkReRequestTest, FailedChunkFilesAreAskedForAgainAndNeverShownAsAir)
{
	Manager->RequestTimeoutSeconds = 60.0;
	Manager->RetryBackoffSeconds = 0.05;
	Server.QueueResponse({503, "Service unavailable"});
	Server.QueueResponse({200, std::string(100, 'x')});
	Server.QueueResponse({200, ChunkFileOf(3)});
	const FInt64Vector A(2, -1, 0);
	Manager->EnqueueChunksForRequesting({A});
	// An empty voxel list while the file fails used to end the request without any delivery.
	Manager->OnVoxelListDataReceived(true, A, FChunkDataContainer());

	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return !Delivered.empty(); }, 10.0))
		<< Server.GetNumRequests() << " chunk-file requests, " << Manager->GetNumReRequests() << " re-requests";
	NetworkTest::PumpFor(0.1);
	ASSERT_EQ(Delivered.size(), 1u);
	EXPECT_EQ(Delivered[0].ChunkCoordinate, A);
	EXPECT_EQ(Delivered[0].VoxelData, std::vector<uint8>(4096, 3));
	EXPECT_EQ(Server.GetNumRequests(), 3u);
	EXPECT_EQ(Manager->GetNumReRequests(), 2);
	EXPECT_EQ(Manager->GetNumRequestsIssued(), 3);
	EXPECT_FALSE(Manager->IsChunkRequested(A));
	EXPECT_EQ(Manager->GetNumAwaitingBase(), 0);
}

TEST_F(ChunkReRequestTest, AVoxelListWaitsForTheTypesOfItsChunk)
{
	Manager->RequestTimeoutSeconds = 60.0;
	Manager->RetryBackoffSeconds = 0.2;
	Server.QueueResponse({503, "Service unavailable"});
	Server.QueueResponse({200, ChunkFileOf(5)});
	const FInt64Vector A(0, 0, 0);
	Manager->EnqueueChunksForRequesting({A});
	ASSERT_TRUE(Server.WaitForRequests(1));
	FChunkDataContainer List;
	List.ChunkCoordinate = A;
	List.VoxelStatesMap[FVoxelCoordinate{1, 1, 0, 0}] = FVoxelDefinition{1, 9, FVoxelState()};
	Manager->OnVoxelListDataReceived(true, A, List);
	// The types are still awaited: nothing is shown, however often the worker runs.
	NetworkTest::PumpFor(0.1);
	EXPECT_TRUE(Delivered.empty()) << "delivered before its types arrived, first byte " << int(Delivered[0].VoxelData[0]);
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return !Delivered.empty(); }, 10.0));
	EXPECT_EQ(Delivered[0].VoxelData, std::vector<uint8>(4096, 5));
}

TEST_F(ChunkReRequestTest, SilentChunkFilesAreAskedForAgainAfterTheTimeout)
{
	Manager->RequestTimeoutSeconds = 0.2;
	// Nobody listens there: the download ends without an answer and without a report.
	Game.Get<UCDNServiceSubsystem>()->SetCDNEndpoint("http://127.0.0.1:1");
	const FInt64Vector A(1, 1, 1);
	Manager->EnqueueChunksForRequesting({A});
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return Manager->GetNumReRequests() >= 2; }, 10.0));
	EXPECT_TRUE(Delivered.empty());

	Server.SetDefaultBody(ChunkFileOf(7));
	Game.Get<UCDNServiceSubsystem>()->SetCDNEndpoint(ServerEndpoint);
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return !Delivered.empty(); }, 10.0));
	EXPECT_EQ(Delivered[0].VoxelData, std::vector<uint8>(4096, 7));
	EXPECT_EQ(Manager->GetNumAwaitingBase(), 0);
}

TEST_F(ChunkReRequestTest, AChunkThatNeverCameIsForgottenOnceThePlayerIsBeyondIt)
{
	Manager->RequestTimeoutSeconds = 60.0;
	Manager->RetryBackoffSeconds = 0.02;
	Manager->MaxRetryBackoffSeconds = 0.05;
	// Every chunk file is too short: both chunks are asked for again and again, and neither gets an actor the world
	// could destroy and report.
	const FInt64Vector Left(-1, 2, 0);
	const FInt64Vector Kept(0, 2, 0);
	Manager->EnqueueChunksForRequesting({Left, Kept});
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return CountFileRequests(Left) >= 2 && CountFileRequests(Kept) >= 2; }, 10.0));

	// The player stands 8 chunks from one and 7 from the other, with the load distance 7.
	Manager->ForgetChunksBeyond(FInt64Vector(7, 2, 0), 7);
	EXPECT_FALSE(Manager->HasChunkEntry(Left));
	EXPECT_FALSE(Manager->IsChunkRequested(Left));
	EXPECT_TRUE(Manager->HasChunkEntry(Kept));
	EXPECT_EQ(Manager->GetNumAwaitingBase(), 1);
	// One request may have been on its way; after that the chunk left behind is not asked for again.
	NetworkTest::PumpFor(0.1);
	const size_t LeftRequests = CountFileRequests(Left);
	const size_t KeptRequests = CountFileRequests(Kept);
	NetworkTest::PumpFor(0.4);
	EXPECT_EQ(CountFileRequests(Left), LeftRequests);
	EXPECT_GT(CountFileRequests(Kept), KeptRequests) << "the chunk still in reach is still asked for";
	EXPECT_FALSE(Manager->HasChunkEntry(Left)) << "a late answer brought the entry back";
	EXPECT_TRUE(Delivered.empty());
}
} // namespace
