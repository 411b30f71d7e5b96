// The chunk data manager with its three services attached, against loopback servers for GraphQL and content
// delivery: what one request run sends, with which variables, and that a coordinate is asked for once; and the
// chunk service's update query and the handling of its answer.
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Serialization/JsonSerializer.h"
#include "Voxels/Data/ChunkDataManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
TEST(ChunkRequestFanOut, OneRunSendsOneByDistanceQueryAndOneFileAndListPerChunk)
{
	FTestGameInstance Game({UGraphQLService::StaticClass(), UQueryMessageParser::StaticClass(), UGameSessionSubsystem::StaticClass(),
		UChunkServiceSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass(), UVoxelServiceSubsystem::StaticClass(),
		UChunkDataManager::StaticClass()});
	Game.PostSubsystemInitAll();
	FLoopbackHttpServer GraphQLServer;
	FLoopbackHttpServer CDNServer;
	GraphQLServer.SetDefaultBody(R"({"data":{}})");
	// Whole chunk files, so no failed file brings a chunk back into the count.
	CDNServer.SetDefaultBody(std::string(4096, '\x02'));
	UGraphQLService* GraphQL = Game.Get<UGraphQLService>();
	ASSERT_TRUE(GraphQL->SetEndpoint(GraphQLServer.GetUrl()));
	ASSERT_TRUE(GraphQL->SetAuthToken("token-of-the-test"));
	std::string CDNEndpoint = CDNServer.GetUrl();
	CDNEndpoint.resize(CDNEndpoint.rfind('/'));
	Game.Get<UCDNServiceSubsystem>()->SetCDNEndpoint(CDNEndpoint);
	Game.Get<UGameSessionSubsystem>()->SetMapID(7);
	UChunkDataManager* Manager = Game.Get<UChunkDataManager>();
	Manager->RequestTimeoutSeconds = 60.0;

	const FInt64Vector Centre(10, -2, 5);
	const std::vector<FInt64Vector> Wanted = {FInt64Vector(10, -2, 5), FInt64Vector(11, -2, 5), FInt64Vector(10, -2, 5),
		FInt64Vector(9, -3, 4)};
	Manager->EnqueueChunksAroundCenter(Centre, Wanted);
	// Asked for again before any answer: nothing more goes out.
	Manager->EnqueueChunksForRequesting({FInt64Vector(11, -2, 5)});

	// Three chunks: one by-distance query and three voxel lists; three chunk files.
	ASSERT_TRUE(GraphQLServer.WaitForRequests(4));
	ASSERT_TRUE(CDNServer.WaitForRequests(3));
	NetworkTest::PumpFor(0.3);
	EXPECT_EQ(Manager->GetNumRequestsIssued(), 3);

	std::set<std::string> Files;
	for (const FLoopbackHttpServer::FRequest& Request : CDNServer.GetRequests())
	{
		Files.insert(Request.Target);
	}
	const std::set<std::string> ExpectedFiles = {"/m/0/7/0/10/0/-2/0/5/0/d2.bin", "/m/0/7/0/11/0/-2/0/5/0/d2.bin",
		"/m/0/7/0/9/0/-3/0/4/0/d2.bin"};
	EXPECT_EQ(Files, ExpectedFiles);
	EXPECT_EQ(CDNServer.GetNumRequests(), 3u);

	int32 ByDistance = 0;
	std::set<std::string> Lists;
	for (const FLoopbackHttpServer::FRequest& Request : GraphQLServer.GetRequests())
	{
		const nlohmann::json Body = nlohmann::json::parse(Request.Body);
		const nlohmann::json& Variables = Body.at("variables");
		EXPECT_EQ(Request.Header("Authorization").value_or(""), "Bearer token-of-the-test");
		// The by-distance input is nested and typed; the voxel list's variables are flat strings.
		if (Body.at("query").get<std::string>().find("getChunksByDistance") != std::string::npos)
		{
			++ByDistance;
			const nlohmann::json& Input = Variables.at("input");
			EXPECT_EQ(Input.at("mapId"), 7);
			EXPECT_EQ(Input.at("centerCoordinate").at("x"), 10);
			EXPECT_EQ(Input.at("centerCoordinate").at("y"), -2);
			EXPECT_EQ(Input.at("centerCoordinate").at("z"), 5);
			EXPECT_EQ(Input.at("maxDistance"), 8);
			EXPECT_EQ(Input.at("limit"), 0);
			EXPECT_EQ(Input.at("skip"), 0);
		}
		else
		{
			ASSERT_NE(Body.at("query").get<std::string>().find("getVoxelList"), std::string::npos) << Request.Body;
			EXPECT_EQ(Variables.at("mapId"), "7");
			Lists.insert(Variables.at("x").get<std::string>() + "," + Variables.at("y").get<std::string>() + "," +
				Variables.at("z").get<std::string>());
		}
	}
	EXPECT_EQ(ByDistance, 1);
	EXPECT_EQ(Lists, (std::set<std::string>{"10,-2,5", "11,-2,5", "9,-3,4"}));
	EXPECT_EQ(GraphQLServer.GetNumRequests(), 4u);
}
} // namespace

namespace
{
std::shared_ptr<FJsonObject> ParseJson(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object)) << Text;
	return Object;
}

// UpdateChunk sends the map, the coordinates and the Base64 bytes; its answer broadcasts the confirmed chunk, a
// null answer a failure at (0, 0, 0), and an answer without coordinates nothing at all.
TEST(ChunkRequestFanOut, UpdateChunkSendsItsBytesAndReportsTheAnswer)
{
	FTestGameInstance Game({UGraphQLService::StaticClass(), UQueryMessageParser::StaticClass(), UGameSessionSubsystem::StaticClass(),
		UChunkServiceSubsystem::StaticClass()});
	Game.PostSubsystemInitAll();
	FLoopbackHttpServer Server;
	Server.SetDefaultBody(R"({"data":{}})");
	UGraphQLService* GraphQL = Game.Get<UGraphQLService>();
	ASSERT_TRUE(GraphQL->SetEndpoint(Server.GetUrl()));
	ASSERT_TRUE(GraphQL->SetAuthToken("token-of-the-test"));
	Game.Get<UGameSessionSubsystem>()->SetMapID(3);
	UChunkServiceSubsystem* Chunks = Game.Get<UChunkServiceSubsystem>();

	Chunks->UpdateChunk(-5, 6, 7, {0, 1, 2, 255});
	ASSERT_TRUE(Server.WaitForRequests(1));
	const nlohmann::json Body = nlohmann::json::parse(Server.GetRequests()[0].Body);
	const nlohmann::json& Variables = Body.at("variables");
	EXPECT_EQ(Variables.at("mapId"), "3");
	EXPECT_EQ(Variables.at("x"), "-5");
	EXPECT_EQ(Variables.at("y"), "6");
	EXPECT_EQ(Variables.at("z"), "7");
	EXPECT_EQ(Variables.at("voxels"), "AAEC/w==");

	struct FReport
	{
		bool bSuccess;
		int64 X, Y, Z;
		bool operator==(const FReport&) const = default;
	};
	std::vector<FReport> Reports;
	Chunks->OnChunkUpdated.AddLambda([&](bool bSuccess, int64 X, int64 Y, int64 Z) { Reports.push_back({bSuccess, X, Y, Z}); });
	NetworkTest::PumpFor(0.2);
	Reports.clear();
	Chunks->HandleUpdateChunkResponse(ParseJson(R"({"data":{"updateChunk":{"coordinates":{"x":"-5","y":"6","z":"7"}}}})"));
	Chunks->HandleUpdateChunkResponse(nullptr);
	Chunks->HandleUpdateChunkResponse(ParseJson(R"({"data":{"updateChunk":{}}})"));
	NetworkTest::PumpFor(0.2);
	const std::vector<FReport> Expected = {{true, -5, 6, 7}, {false, 0, 0, 0}};
	EXPECT_EQ(Reports, Expected);
}
} // namespace
