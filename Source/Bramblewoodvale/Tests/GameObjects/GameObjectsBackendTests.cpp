// Activations and balls through the real local backend's relay: two signed-in clients build the same level;
// a plate stepped on by one opens the door on both (the sender's own event comes back to it too).
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"

#include "GameObjects/GameObjectsManager.h"
#include "GameObjects/GO_Light.h"
#include "GameObjects/PressurePlate.h"
#include "Components/PointLightComponent.h"
#include "Misc/DateTime.h"
#include "Misc/Guid.h"

#include <gtest/gtest.h>

using NetworkTest::FLocalBackend;
using NetworkTest::FTestGameInstance;

namespace
{
struct FGameObjectsClient
{
	FTestGameInstance Game{
		{UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UQueryMessageParser::StaticClass(),
			UNetworkMessageParser::StaticClass(), UGraphQLService::StaticClass(), UUserServiceSubsystem::StaticClass(),
			UUDPSubsystem::StaticClass(), UWorkerThreadsSubsystem::StaticClass(), UGameObjectsServiceSubsystem::StaticClass()}};
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
	UGameObjectsServiceSubsystem* Service = Game.Get<UGameObjectsServiceSubsystem>();
	AGO_Light* Light = nullptr;
	APressurePlate* Plate = nullptr;
	AGameObjectsManager* Manager = nullptr;
	std::optional<bool> Login;
	std::optional<bool> Registered;
	std::optional<bool> Endpoint;

	explicit FGameObjectsClient(const FLocalBackend& Backend)
	{
		Game.PostSubsystemInitAll();
		Game.Get<UGraphQLService>()->SetEndpoint(Backend.GetGraphQLUrl());
		Session->SetMapID(1);
		Session->SetUUID(FGuid::NewGuid().ToString());
		UUserServiceSubsystem* Users = Game.Get<UUserServiceSubsystem>();
		Users->OnRegisterSuccessful.AddLambda([this](bool bSuccess, const std::string&) { Registered = bSuccess; });
		Users->OnLoginSuccessful.AddLambda([this](bool bSuccess, const std::string& Token) {
			if (bSuccess)
			{
				Session->SetGameToken(Token);
			}
			Login = bSuccess;
		});
		Game.Get<UUDPSubsystem>()->OnUDPEndpointSet.AddLambda([this](bool bSuccess) { Endpoint = bSuccess; });

		// The level: a light switched by a plate (no content id: both clients derive the same one).
		Game.World->BeginPlay();
		Light = Game.World->SpawnActor<AGO_Light>(FVector(400.0, 0.0, 0.0), FRotator::ZeroRotator);
		Plate = Game.World->SpawnActorDeferred<APressurePlate>(APressurePlate::StaticClass(), FTransform(FVector(0.0, 0.0, 0.0)));
		Plate->TargetObject = Light;
		Plate->EventType = EEventType::Light;
		Plate->MapID = 1;
		Plate->FinishSpawning(FTransform(FVector(0.0, 0.0, 0.0)));
		Manager = Game.World->SpawnActorDeferred<AGameObjectsManager>(AGameObjectsManager::StaticClass(), FTransform());
		Manager->SetGameObjectsServiceReference(Service);
		Manager->FinishSpawning(FTransform());
	}

	bool SignIn()
	{
		const std::string Email = NetworkTest::UniqueEmail();
		UUserServiceSubsystem* Users = Game.Get<UUserServiceSubsystem>();
		Users->Register(Email, "game-objects-pass");
		if (!NetworkTest::PumpUntil([this]() { return Registered.has_value(); }) || !*Registered)
		{
			return false;
		}
		Users->Login(Email, "game-objects-pass");
		return NetworkTest::PumpUntil([this]() { return Login.has_value() && Endpoint.has_value(); }) && *Login && *Endpoint;
	}
};
} // namespace

TEST(GameObjectsBackend, AnActivationSwitchesTheLightOnBothClients)
{
	FLocalBackend Backend;
	REQUIRE_LOCAL_BACKEND(Backend);
	FGameObjectsClient Sender(Backend);
	FGameObjectsClient Receiver(Backend);
	ASSERT_TRUE(Sender.SignIn());
	ASSERT_TRUE(Receiver.SignIn());
	ASSERT_EQ(Sender.Plate->ActivatorUUID, Receiver.Plate->ActivatorUUID);

	// The relay learns of a client from its first signed frame: the receiver announces itself with a harmless
	// event (no fixed event name), and the sender repeats its request until both lights are on.
	auto BothOn = [&]() { return Sender.Light->GetGameObjectState().bIsActive && Receiver.Light->GetGameObjectState().bIsActive; };
	for (int32 Attempt = 0; Attempt < 100 && !BothOn(); ++Attempt)
	{
		Receiver.Service->SendTriggerBallEventRequest(0, 0, 0, "hello", FBallState());
		Sender.Plate->RequestActivation_Implementation();
		NetworkTest::PumpUntil(BothOn, 0.2);
	}
	ASSERT_TRUE(BothOn());
	EXPECT_EQ(Receiver.Light->Light->LightColor, FColor(0, 255, 0, 255));
	EXPECT_GE(Receiver.Manager->GetNumActivationsApplied(), 1);
	EXPECT_GE(Receiver.Service->GetNumActivationsReceived(), 1);

	// A ball event thrown by the sender arrives as a ball on the receiver.
	FBallState Ball;
	Ball.Location = FVector(0.0, 0.0, 5000.0);
	Ball.Velocity = FVector(1.0, 0.0, 0.0);
	Ball.InitialSpeed = 100.0f;
	Ball.Timestamp = FDateTime::UtcNow().ToUnixTimestampMilliseconds();
	ASSERT_TRUE(Sender.Service->SendTriggerBallEventRequest(0, 0, 3, "BALL", Ball));
	EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return Receiver.Manager->GetNumBallsSpawned() > 0; }, 10.0));
}
