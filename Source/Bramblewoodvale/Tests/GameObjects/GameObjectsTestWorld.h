// Fixture of the game-object tests: a game instance with the session, the UDP transport (assigned to a loopback
// relay stand-in, so sends really frame and queue) and the game-objects service, a world that has begun play,
// and a reader of the message-50 payloads the service queued. Test thread (= game thread).
#pragma once

#include "Engine/World.h"
#include "GameObjects/GameObjectsManager.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class FGameObjectsTestWorld
{
public:
	explicit FGameObjectsTestWorld(bool bWithRelay = true)
		: Game({UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UUDPSubsystem::StaticClass(),
			  UGameObjectsServiceSubsystem::StaticClass()})
	{
		Game.PostSubsystemInitAll();
		Session = Game.Get<UGameSessionSubsystem>();
		Service = Game.Get<UGameObjectsServiceSubsystem>();
		Session->SetGameToken("game-objects-test-token");
		Session->SetGameTokenID(5);
		Session->SetMapID(7);
		if (bWithRelay)
		{
			bool bDone = false;
			Game.Get<UUDPSubsystem>()->OnUDPEndpointSet.AddLambda([&bDone](bool) { bDone = true; });
			std::shared_ptr<FJsonObject> Assignment;
			const std::string Text = Relay.AssignmentJson();
			FJsonSerializer::Deserialize(std::string_view(Text), Assignment);
			Game.Get<UUDPSubsystem>()->HandleServerInfoResponse(Assignment);
			EXPECT_TRUE(NetworkTest::PumpUntil([&bDone]() { return bDone; }));
		}
		Game.World->BeginPlay();
	}

	UWorld* World() const { return Game.World; }
	void Tick(float DeltaSeconds, int32 Frames = 1)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			Game.World->Tick(LEVELTICK_All, DeltaSeconds);
		}
	}

	// The manager as the content places it: the service reference set before it begins play.
	AGameObjectsManager* SpawnManager()
	{
		AGameObjectsManager* Manager = World()->SpawnActorDeferred<AGameObjectsManager>(AGameObjectsManager::StaticClass(), FTransform());
		Manager->SetGameObjectsServiceReference(Service);
		Manager->FinishSpawning(FTransform());
		return Manager;
	}

	// Message-50 payloads queued since the last call (the frame's 5-byte header and 40-byte trailer cut off).
	std::vector<std::vector<uint8>> TakeSentPayloads()
	{
		std::vector<std::vector<uint8>> Payloads;
		while (Session->HasPendingOutgoingMessages())
		{
			std::vector<uint8> Frame;
			Session->DequeueOutgoingMessage(Frame);
			if (Frame.size() >= 45 && Frame[0] == 50)
			{
				Payloads.emplace_back(Frame.begin() + 5, Frame.end() - 40);
			}
		}
		return Payloads;
	}

	NetworkTest::FLoopbackRelay Relay;
	NetworkTest::FTestGameInstance Game;
	UGameSessionSubsystem* Session = nullptr;
	UGameObjectsServiceSubsystem* Service = nullptr;
};
