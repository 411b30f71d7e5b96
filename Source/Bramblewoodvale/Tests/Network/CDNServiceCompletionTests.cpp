// Chunk-file downloads through the loopback HTTP server: what the status and the "Last-Modified" header make of an
// answer (the report the chunk data receiver gets, PreviousTimestamp), and the per-second counters with their reset.
#include "HAL/PlatformTime.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Voxels/Core/ChunkDataReceiver.h"
#include "Voxels/Data/VoxelDataManager.h"

#include <gtest/gtest.h>

#include <limits>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
// Records every report the service makes, as the chunk data manager would receive them.
class FRecordingReceiver : public IChunkDataReceiver
{
public:
	struct FReport
	{
		bool bSuccess = false;
		FInt64Vector Coordinate;
		FChunkDataContainer Data;
	};

	void OnCDNDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& CDNData) override
	{
		Reports.push_back({bSuccess, ChunkCoordinate, CDNData});
	}
	void OnGetChunkDataReceived(bool, std::vector<FChunkDataContainer>&) override {}
	void OnVoxelListDataReceived(bool, const FInt64Vector&, const FChunkDataContainer&) override {}

	std::vector<FReport> Reports; // game thread only
};

// 4096 voxel types, then a record area with one voxel (2, 3, 4) of type 9 carrying a version-1 state.
std::string ChunkFileWithRecord()
{
	std::string File;
	for (int32 Index = 0; Index < 4096; ++Index)
	{
		File += static_cast<char>(Index % 7);
	}
	std::string Record = {2, 3, 4, 9, 24, 0};
	std::string State(24, '\0');
	State[0] = 1;
	Record += State;
	File += static_cast<char>(Record.size());
	File += '\0';
	return File + Record;
}

std::string TypesOnlyFile()
{
	return std::string(4096, '\x05');
}

// The game instance with every sibling the service's statistics timer waits for.
struct FCDNTest
{
	FCDNTest()
		: Game({UGameSessionSubsystem::StaticClass(), UChunkServiceSubsystem::StaticClass(), UVoxelServiceSubsystem::StaticClass(),
			  UVoxelDataManager::StaticClass(), UCDNServiceSubsystem::StaticClass()})
	{
		Game.PostSubsystemInitAll();
		CDN = Game.Get<UCDNServiceSubsystem>();
		std::string Endpoint = Server.GetUrl();
		Endpoint.resize(Endpoint.rfind('/'));
		CDN->SetCDNEndpoint(Endpoint);
		Owner = NewObject<UNetworkTestOwner>();
		CDN->SetChunkDataReceiver(Owner, &Receiver);
	}
	~FCDNTest() { CDN->SetChunkDataReceiver(nullptr, nullptr); }

	// Downloads chunk (X, 0, 0) against the next queued answer and waits for its report.
	bool Download(int64 X)
	{
		const size_t Before = Receiver.Reports.size();
		return CDN->GetChunkCDN(X, 0, 0) && NetworkTest::PumpUntil([&]() { return Receiver.Reports.size() > Before; });
	}

	FTestGameInstance Game;
	FLoopbackHttpServer Server;
	UCDNServiceSubsystem* CDN = nullptr;
	UNetworkTestOwner* Owner = nullptr;
	FRecordingReceiver Receiver;
};
} // namespace

TEST(CDNServiceCompletion, StatusDecidesTheReportAndLastModifiedTheTimestamp)
{
	FCDNTest Test;
	constexpr int32 Kept = -1;
	struct FCase
	{
		const char* Name;
		int32 Status;
		std::string Body;
		std::vector<std::string> Headers;
		bool bSuccess;
		// The timestamp afterwards; Kept: unchanged by this answer.
		int32 Timestamp;
	};
	const std::string Chunk = ChunkFileWithRecord();
	const FCase Cases[] = {
		{"RFC 1123", 200, Chunk, {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}, true, 784111777},
		{"RFC 850", 200, Chunk, {"Last-Modified: Sunday, 09-Sep-01 01:46:40 GMT"}, true, 1000000000},
		{"asctime", 200, Chunk, {"Last-Modified: Sat Mar  3 09:46:40 1973"}, true, 100000000},
		{"header name in lower case", 200, Chunk, {"last-modified: Sun, 06 Nov 1994 08:49:37 GMT"}, true, 784111777},
		{"padded value", 200, Chunk, {"Last-Modified:   Sunday, 09-Sep-01 01:46:40 GMT  "}, true, 1000000000},
		{"no Last-Modified", 200, Chunk, {}, true, Kept},
		{"malformed date", 200, Chunk, {"Last-Modified: yesterday"}, true, Kept},
		{"date without zone", 200, Chunk, {"Last-Modified: Sun, 06 Nov 2005 08:49:37"}, true, Kept},
		{"before 1970", 200, Chunk, {"Last-Modified: Fri, 01 Jan 1960 00:00:00 GMT"}, true, -315619200},
		{"past 2038 saturates", 200, Chunk, {"Last-Modified: Mon, 01 Jan 2052 00:00:00 GMT"}, true, std::numeric_limits<int32>::max()},
		{"other 2xx", 203, Chunk, {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}, true, 784111777},
		// The date is only taken from a file whose record area was read.
		{"types only", 200, TypesOnlyFile(), {"Last-Modified: Sunday, 09-Sep-01 01:46:40 GMT"}, true, Kept},
		{"304", 304, "", {"Last-Modified: Sunday, 09-Sep-01 01:46:40 GMT"}, false, Kept},
		// Error pages the length of a chunk file are still no chunk file.
		{"404", 404, Chunk, {"Last-Modified: Sunday, 09-Sep-01 01:46:40 GMT"}, false, Kept},
		{"500", 500, Chunk, {"Last-Modified: Sunday, 09-Sep-01 01:46:40 GMT"}, false, Kept},
		{"300", 300, Chunk, {}, false, Kept},
	};

	int64 X = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const int32 Before = Test.CDN->GetPreviousTimestamp();
		Test.Server.QueueResponse({Case.Status, Case.Body, Case.Headers});
		ASSERT_TRUE(Test.Download(++X));
		ASSERT_EQ(Test.Receiver.Reports.size(), static_cast<size_t>(X));
		const FRecordingReceiver::FReport& Report = Test.Receiver.Reports.back();
		EXPECT_EQ(Report.bSuccess, Case.bSuccess);
		EXPECT_EQ(Report.Coordinate, FInt64Vector(X, 0, 0));
		if (Case.bSuccess)
		{
			EXPECT_EQ(Report.Data.ChunkCoordinate, FInt64Vector(X, 0, 0));
			ASSERT_EQ(Report.Data.VoxelData.size(), 4096u);
			EXPECT_TRUE(std::equal(Report.Data.VoxelData.begin(), Report.Data.VoxelData.end(), Case.Body.begin(),
				[](uint8 Voxel, char Byte) { return Voxel == static_cast<uint8>(Byte); }));
			const bool bWithRecord = Case.Body.size() > 4096;
			ASSERT_EQ(Report.Data.VoxelStatesMap.size(), bWithRecord ? 1u : 0u);
			if (bWithRecord)
			{
				const auto Found = Report.Data.VoxelStatesMap.find(FVoxelCoordinate{1, 2, 3, 4});
				ASSERT_NE(Found, Report.Data.VoxelStatesMap.end());
				EXPECT_EQ(Found->second.VoxelType, 9);
			}
		}
		else
		{
			EXPECT_TRUE(Report.Data.VoxelData.empty());
			EXPECT_TRUE(Report.Data.VoxelStatesMap.empty());
		}
		EXPECT_EQ(Test.CDN->GetPreviousTimestamp(), Case.Timestamp == Kept ? Before : Case.Timestamp);
	}
	const std::map<std::string, int32> Failures = {{"HTTP 304", 1}, {"HTTP 404", 1}, {"HTTP 500", 1}, {"HTTP 300", 1}};
	EXPECT_EQ(Test.CDN->GetFailureCounts(), Failures);
}

TEST(CDNServiceCompletion, CountersGrowWithinASecondAndResetAfterIt)
{
	FCDNTest Test;
	FFakeClock Clock(1000000000ull);
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Test.CDN->IsStatsTimerActive(); }));
	const std::string Chunk = ChunkFileWithRecord();
	Test.Server.QueueResponse({200, Chunk, {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}});
	Test.Server.QueueResponse({404, "missing", {}});
	ASSERT_TRUE(Test.Download(1));
	ASSERT_TRUE(Test.Download(2));

	// Every completed download counts as a response, failed ones included; a GET without headers sends its verb.
	FCDNStats Stats = Test.CDN->GetCDNStats();
	EXPECT_EQ(Stats.CDNRequestsPerSecond, 2);
	EXPECT_EQ(Stats.CDNResponsePerSecond, 2);
	EXPECT_EQ(Stats.CDNOutgoingBytes, 2 * 3);
	EXPECT_EQ(Stats.CDNIncomingBytes, static_cast<int32>(Chunk.size() + 7));

	Clock.Advance(0.5);
	Test.Game.TickWorld(0.5f);
	Test.Server.QueueResponse({500, "oops", {}});
	ASSERT_TRUE(Test.Download(3));
	Stats = Test.CDN->GetCDNStats();
	EXPECT_EQ(Stats.CDNRequestsPerSecond, 3);
	EXPECT_EQ(Stats.CDNResponsePerSecond, 3);
	EXPECT_EQ(Stats.CDNOutgoingBytes, 3 * 3);
	EXPECT_EQ(Stats.CDNIncomingBytes, static_cast<int32>(Chunk.size() + 7 + 4));

	Clock.Advance(0.5);
	Test.Game.TickWorld(0.5f);
	Stats = Test.CDN->GetCDNStats();
	EXPECT_EQ(Stats.CDNRequestsPerSecond, 0);
	EXPECT_EQ(Stats.CDNResponsePerSecond, 0);
	EXPECT_EQ(Stats.CDNOutgoingBytes, 0);
	EXPECT_EQ(Stats.CDNIncomingBytes, 0);

	// Counting starts again from zero in the next second.
	Test.Server.QueueResponse({200, TypesOnlyFile(), {}});
	ASSERT_TRUE(Test.Download(4));
	Stats = Test.CDN->GetCDNStats();
	EXPECT_EQ(Stats.CDNRequestsPerSecond, 1);
	EXPECT_EQ(Stats.CDNResponsePerSecond, 1);
	EXPECT_EQ(Stats.CDNIncomingBytes, 4096);
}
