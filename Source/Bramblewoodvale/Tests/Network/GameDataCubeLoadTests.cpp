/*
 * Runs the whole path from registration to meshed chunks against a local backend. The test sets
 * the endpoints and the map, registers and logs in a new user, and then asks for the initial
 * chunks. From there it drives the world by hand until the cube of chunks around the origin is
 * complete. The order matters: the chunk load starts only once the login has given the GraphQL
 * service its token.
 */
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"
#include "NetworkTestFixtures.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/TaskTestHelpers.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"
#include "Voxels/Data/VoxelDataManager.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <gtest/gtest.h>

TEST(GameDataCubeLoad, TheWholeCubeLoadsFromTheLocalBackend)
{
	NetworkTest::FLocalBackend Backend(true);
	REQUIRE_LOCAL_BACKEND(Backend);
	NetworkTest::FTestGameInstance Test(
		{UGraphQLService::StaticClass(), UQueryMessageParser::StaticClass(), UGameSessionSubsystem::StaticClass(),
			UUserServiceSubsystem::StaticClass(), UChunkServiceSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass(),
			UVoxelServiceSubsystem::StaticClass(), UChunkDataManager::StaticClass(), UVoxelDataManager::StaticClass()},
		false);
	UWorld* World =
		UWorld::CreateWorld(EWorldType::Game, Test.GameInstance, "CubeWorld", std::vector<UClass*>{UVoxelWorldSubsystem::StaticClass()});
	World->BeginPlay();
	// The fixture gets the world before PostSubsystemInitAll, so that step already runs with a
	// world in place.
	Test.World = World;
	Test.PostSubsystemInitAll();
	UGraphQLService* GraphQL = Test.Get<UGraphQLService>();
	ASSERT_TRUE(GraphQL->SetEndpoint(Backend.GetGraphQLUrl()));
	Test.Get<UCDNServiceSubsystem>()->SetCDNEndpoint(Backend.GetCdnUrl());
	Test.Get<UGameSessionSubsystem>()->SetMapID(1);

	UUserServiceSubsystem* Users = Test.Get<UUserServiceSubsystem>();
	// Kept in a variable because the login must use the same address as the registration.
	const std::string Email = NetworkTest::UniqueEmail();
	bool bRegistered = false;
	// A refused registration leaves the flag false, so it shows up as a wait that runs out after
	// 15 seconds.
	Users->OnRegisterSuccessful.AddLambda([&](bool bSuccess, const std::string&) { bRegistered = bSuccess; });
	Users->Register(Email, "correct horse battery");
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return bRegistered; }, 15.0));
	bool bLoggedIn = false;
	Users->OnLoginSuccessful.AddLambda([&](bool bSuccess, const std::string&) { bLoggedIn = bSuccess; });
	Users->Login(Email, "correct horse battery");
	// Waits for the token as well as the event, since the chunk queries that follow depend on it.
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return bLoggedIn && GraphQL->HasAuthToken(); }, 15.0));

	UVoxelWorldSubsystem* VoxelWorld = World->GetSubsystem<UVoxelWorldSubsystem>();
	// Counts from scratch on each call, adding 1 for each chunk that exists. Three chunks either
	// way of 0 make 7 per axis, so a full cube is 7 * 7 * 7 = 343.
	const auto CubeLoaded = [&] {
		int32 Loaded = 0;
		for (int64 X = -3; X <= 3; ++X)
		{
			for (int64 Y = -3; Y <= 3; ++Y)
			{
				for (int64 Z = -3; Z <= 3; ++Z)
				{
					Loaded += VoxelWorld->GetChunk(X, Y, Z) != nullptr;
				}
			}
		}
		return Loaded;
	};
	Test.Get<UChunkDataManager>()->LoadInitialChunks();
	// The condition also does the frame work: each poll ticks the world and updates the voxel
	// world before counting. Without these two calls here, the test itself would do nothing to
	// advance the world while it waits.
	const bool bLoaded = NetworkTest::PumpUntil(
		[&] {
			World->Tick(LEVELTICK_All, 0.016f);
			VoxelWorld->UpdateWorld(FVector(800.0, 800.0, 800.0));
			return CubeLoaded() == 343;
		},
		60.0);
	ASSERT_TRUE(bLoaded) << CubeLoaded() << " of 343 chunks";
	// The seeded hills put ground and air in the first cube: some chunks are meshed, some are empty.
	int32 Meshed = 0;
	for (const auto& [Key, Chunk] : VoxelWorld->VoxelChunks)
	{
		ASSERT_NE(Chunk, nullptr);
		EXPECT_EQ(Chunk->GetVoxelArray().size(), 4096u);
		Meshed += Chunk->GetNumFaces() > 0;
	}
	EXPECT_GT(Meshed, 0);
	// Strictly less, so at least one loaded chunk must have no faces.
	EXPECT_LT(Meshed, VoxelWorld->GetNumChunks());
	World->DestroyWorld();
	// Clears the fixture's pointer so that it does not keep referring to the destroyed world.
	Test.World = nullptr;
}
