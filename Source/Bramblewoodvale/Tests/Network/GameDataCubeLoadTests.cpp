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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace
{
// The local backend as a child with a seeded in-memory map, on free ports.
class FSeededBackend
{
public:
	FSeededBackend()
	{
		const std::string Root = FPaths::ProjectDir();
		const std::string Script = Root + "Servers/LocalBackend/bin/local-backend.js";
		if (::access(Script.c_str(), R_OK) != 0 || ::access((Root + "Servers/LocalBackend/node_modules").c_str(), R_OK) != 0)
		{
			SkipReason = "the local backend (with its npm packages) is missing";
			return;
		}
		int Pipe[2];
		if (::pipe2(Pipe, O_CLOEXEC) != 0)
		{
			SkipReason = "no pipe";
			return;
		}
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
		posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
		std::vector<std::string> Args = {"node", Script, "--db", ":memory:", "--graphql-port", "0", "--cdn-port", "0", "--relay-port", "0", "--seed"};
		std::vector<char*> Argv;
		for (std::string& Arg : Args)
		{
			Argv.push_back(Arg.data());
		}
		Argv.push_back(nullptr);
		const int Spawned = posix_spawnp(&Pid, "node", &Actions, nullptr, Argv.data(), environ);
		posix_spawn_file_actions_destroy(&Actions);
		::close(Pipe[1]);
		if (Spawned != 0)
		{
			Pid = -1;
			::close(Pipe[0]);
			SkipReason = "node is not installed";
			return;
		}
		std::string Line;
		const double Deadline = FPlatformTime::Seconds() + 10.0;
		while (Line.find('\n') == std::string::npos && FPlatformTime::Seconds() < Deadline)
		{
			pollfd Poll{Pipe[0], POLLIN, 0};
			if (::poll(&Poll, 1, 100) > 0)
			{
				char Buffer[512];
				const ssize_t Read = ::read(Pipe[0], Buffer, sizeof(Buffer));
				if (Read <= 0)
				{
					break;
				}
				Line.append(Buffer, static_cast<size_t>(Read));
			}
		}
		::close(Pipe[0]);
		const nlohmann::json Ready = nlohmann::json::parse(Line.substr(0, Line.find('\n')), nullptr, false);
		if (!Ready.is_object() || !Ready.value("ready", false))
		{
			SkipReason = "the local backend printed no ready line";
			return;
		}
		GraphQL = Ready.value("graphql", "");
		Cdn = Ready.value("cdn", "");
	}
	~FSeededBackend()
	{
		if (Pid > 0)
		{
			::kill(Pid, SIGTERM);
			int Status = 0;
			::waitpid(Pid, &Status, 0);
		}
	}

	bool IsRunning() const { return Pid > 0 && !GraphQL.empty() && !Cdn.empty(); }

	pid_t Pid = -1;
	std::string GraphQL;
	std::string Cdn;
	std::string SkipReason;
};

TEST(GameDataCubeLoad, TheWholeCubeLoadsFromTheLocalBackend)
{
	FSeededBackend Backend;
	if (!Backend.IsRunning())
	{
		GTEST_SKIP() << "local backend not available: " << Backend.SkipReason;
	}
	NetworkTest::FTestGameInstance Test({UGraphQLService::StaticClass(), UQueryMessageParser::StaticClass(), UGameSessionSubsystem::StaticClass(),
		UUserServiceSubsystem::StaticClass(), UChunkServiceSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass(),
		UVoxelServiceSubsystem::StaticClass(), UChunkDataManager::StaticClass(), UVoxelDataManager::StaticClass()},
		false);
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, Test.GameInstance, "CubeWorld", std::vector<UClass*>{UVoxelWorldSubsystem::StaticClass()});
	World->BeginPlay();
	Test.World = World;
	Test.PostSubsystemInitAll();
	UGraphQLService* GraphQL = Test.Get<UGraphQLService>();
	ASSERT_TRUE(GraphQL->SetEndpoint(Backend.GraphQL));
	Test.Get<UCDNServiceSubsystem>()->SetCDNEndpoint(Backend.Cdn);
	Test.Get<UGameSessionSubsystem>()->SetMapID(1);

	UUserServiceSubsystem* Users = Test.Get<UUserServiceSubsystem>();
	const std::string Email = NetworkTest::UniqueEmail();
	bool bRegistered = false;
	Users->OnRegisterSuccessful.AddLambda([&](bool bSuccess, const std::string&) { bRegistered = bSuccess; });
	Users->Register(Email, "correct horse battery");
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return bRegistered; }, 15.0));
	bool bLoggedIn = false;
	Users->OnLoginSuccessful.AddLambda([&](bool bSuccess, const std::string&) { bLoggedIn = bSuccess; });
	Users->Login(Email, "correct horse battery");
	ASSERT_TRUE(NetworkTest::PumpUntil([&] { return bLoggedIn && GraphQL->HasAuthToken(); }, 15.0));

	UVoxelWorldSubsystem* VoxelWorld = World->GetSubsystem<UVoxelWorldSubsystem>();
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
	EXPECT_LT(Meshed, VoxelWorld->GetNumChunks());
	World->DestroyWorld();
	Test.World = nullptr;
}
}
