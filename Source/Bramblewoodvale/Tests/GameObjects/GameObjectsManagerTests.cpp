// The game-objects manager and its activators: ids that two clients agree on, routing of received activations,
// what an activation request sends, fixed event names, where balls from events start and how many may live.
#include "GameObjectsTestWorld.h"

#include "Components/SphereComponent.h"
#include "GameFramework/ProjectileMovementComponent.h"
#include "GameObjects/Ball.h"
#include "GameObjects/GO_Door.h"
#include "GameObjects/GO_Light.h"
#include "GameObjects/PressurePlate.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"

#include <cctype>

namespace
{
APressurePlate* SpawnPlate(UWorld* World, const FVector& Location, AGameObjectBase* Target, const std::string& ContentId = "")
{
	APressurePlate* Plate = World->SpawnActorDeferred<APressurePlate>(APressurePlate::StaticClass(), FTransform(Location));
	Plate->TargetObject = Target;
	Plate->EventType = EEventType::Door;
	Plate->ActivatorUUID = ContentId;
	Plate->FinishSpawning(FTransform(Location));
	return Plate;
}

bool IsUpperHexId(const std::string& Id)
{
	return Id.size() == 32 && std::all_of(Id.begin(), Id.end(), [](char C) { return std::isdigit(C) || (C >= 'A' && C <= 'F'); });
}
} // namespace

TEST(GameObjectsManager, ActivatorIdsAreKeptOrDerivedAlikeOnEveryClient)
{
	FGameObjectsTestWorld ClientA(false);
	FGameObjectsTestWorld ClientB(false);
	APressurePlate* PlateA = SpawnPlate(ClientA.World(), FVector(100.0, 200.0, 50.0), nullptr);
	APressurePlate* NamedA = SpawnPlate(ClientA.World(), FVector(900.0, 0.0, 0.0), nullptr, "content-door-id");
	APressurePlate* PlateB = SpawnPlate(ClientB.World(), FVector(100.0, 200.0, 50.0), nullptr);
	// Two of a kind at one place still get two ids, the same two on both clients.
	APressurePlate* TwinA = SpawnPlate(ClientA.World(), FVector(100.2, 199.9, 50.0), nullptr);
	APressurePlate* TwinB = SpawnPlate(ClientB.World(), FVector(100.0, 200.0, 50.0), nullptr);
	AGameObjectsManager* ManagerA = ClientA.SpawnManager();
	ClientB.SpawnManager();

	EXPECT_EQ(ManagerA->GetNumActivators(), 3);
	EXPECT_NE(TwinA->ActivatorUUID, PlateA->ActivatorUUID);
	EXPECT_EQ(TwinA->ActivatorUUID, TwinB->ActivatorUUID);
	EXPECT_EQ(NamedA->ActivatorUUID, "content-door-id");
	EXPECT_TRUE(IsUpperHexId(PlateA->ActivatorUUID)) << PlateA->ActivatorUUID;
	EXPECT_EQ(PlateA->ActivatorUUID, PlateB->ActivatorUUID) << "same activator, same place: the same id on both clients";
	EXPECT_EQ(PlateA->GetGameObjectManagerReference(), ManagerA);
	// Lookups ignore letter case.
	std::string Lower = PlateA->ActivatorUUID;
	std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
	EXPECT_EQ(ManagerA->FindActivator(Lower), PlateA);
	EXPECT_EQ(ManagerA->FindActivator("CONTENT-DOOR-ID"), NamedA);

	// Another place is another activator; one spawned after the manager began play gets nothing.
	APressurePlate* Late = SpawnPlate(ClientA.World(), FVector(101.0, 200.0, 50.0), nullptr);
	EXPECT_NE(AGameObjectsManager::DeriveActivatorUUID(*Late), PlateA->ActivatorUUID);
	EXPECT_TRUE(Late->ActivatorUUID.empty());
	EXPECT_EQ(Late->GetGameObjectManagerReference(), nullptr);
}

TEST(GameObjectsManager, ReceivedActivationsSwitchTheTargetOfTheirActivatorOnly)
{
	FGameObjectsTestWorld Test(false);
	AGO_Light* Light = Test.World()->SpawnActor<AGO_Light>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	AGO_Light* Other = Test.World()->SpawnActor<AGO_Light>(FVector(500.0, 0.0, 0.0), FRotator::ZeroRotator);
	SpawnPlate(Test.World(), FVector(0.0, 0.0, 0.0), Light, "plate-light");
	SpawnPlate(Test.World(), FVector(500.0, 0.0, 0.0), Other, "plate-other");
	APressurePlate* Untargeted = SpawnPlate(Test.World(), FVector(900.0, 0.0, 0.0), nullptr, "plate-none");
	AGameObjectsManager* Manager = Test.SpawnManager();

	FGameObjectState On;
	On.Version = 4;
	On.bIsActive = true;
	Manager->OnGameObjectActivationNotificationReceived.Broadcast("PLATE-LIGHT", On);
	EXPECT_TRUE(Light->GetGameObjectState().bIsActive);
	EXPECT_EQ(Light->GetGameObjectState().Version, 4);
	EXPECT_FALSE(Other->GetGameObjectState().bIsActive);

	// Unknown ids, activators without a target and activators that are gone do nothing.
	Manager->OnGameObjectActivationNotificationReceived.Broadcast("no-such-activator", On);
	Manager->OnGameObjectActivationNotificationReceived.Broadcast("plate-none", On);
	Untargeted->Destroy();
	Manager->OnGameObjectActivationNotificationReceived.Broadcast("plate-none", On);
	EXPECT_FALSE(Other->GetGameObjectState().bIsActive);
	EXPECT_EQ(Manager->GetNumActivationsApplied(), 2);
}

TEST(GameObjectsManager, RequestActivationSendsAnActiveStateWhateverTheTargetShows)
{
	FGameObjectsTestWorld Test;
	AGO_Door* Door = Test.World()->SpawnActor<AGO_Door>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	FGameObjectState On;
	On.bIsActive = true;
	Door->ActivateGameObject(On);
	APressurePlate* Plate = SpawnPlate(Test.World(), FVector(1700.0, -100.0, 3300.0), Door, "plate-door");
	Plate->MapID = 123;

	// Without a manager nothing is sent.
	Plate->RequestActivation_Implementation();
	EXPECT_TRUE(Test.TakeSentPayloads().empty());

	Test.SpawnManager();
	Plate->RequestActivation_Implementation();
	FGameObjectState Off;
	Off.Version = 9;
	IActivatable::Execute_RequestActivationWithState(Plate, Off);
	const std::vector<std::vector<uint8>> Sent = Test.TakeSentPayloads();
	ASSERT_EQ(Sent.size(), 2u);
	const auto First = UGameObjectsServiceSubsystem::DecodeEventNotification(Sent[0]);
	ASSERT_TRUE(First.has_value());
	EXPECT_EQ(First->Type, EEventType::Door);
	EXPECT_EQ(First->Id, "plate-door");
	EXPECT_EQ(First->State.Version, 1);
	EXPECT_TRUE(First->State.bIsActive);
	// The chunk of the plate in the unshifted world: 1600-unit chunks.
	EXPECT_EQ(Sent[0][8], 1);
	EXPECT_EQ(Sent[0][16], 0xFF);
	EXPECT_EQ(Sent[0][24], 2);
	const auto Second = UGameObjectsServiceSubsystem::DecodeEventNotification(Sent[1]);
	ASSERT_TRUE(Second.has_value());
	EXPECT_EQ(Second->State.Version, 9);
	EXPECT_FALSE(Second->State.bIsActive);
	// Sending switched nothing locally: only a message coming back does.
	EXPECT_TRUE(Door->GetGameObjectState().bIsActive);
}

TEST(GameObjectsManager, ActivatorChunkIgnoresTheWorldsOriginShift)
{
	FGameObjectsTestWorld Test(false);
	Test.World()->SetNewWorldOrigin(FIntVector(16000, 0, 0));
	APressurePlate* Plate = SpawnPlate(Test.World(), FVector(1700.0, 0.0, 0.0), nullptr);
	EXPECT_EQ(Plate->ChunkX, 1);
	EXPECT_EQ(Plate->ChunkY, 0);
}

TEST(GameObjectsManager, FixedEventNames)
{
	FGameObjectsTestWorld Test(false);
	AGameObjectsManager* Manager = Test.SpawnManager();
	const struct
	{
		const char* Name;
		bool bFixed;
	} Cases[] = {{"BALL", true}, {"ball", true}, {"bAlL", true}, {"BALL_THROW_17", true}, {"balloon", true}, {"", false}, {"BAL", false},
		{"XBALL", false}, {" BALL", false}};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Manager->IsFixedEventName(Case.Name), Case.bFixed) << "'" << Case.Name << "'";
	}
}

TEST(GameObjectsManager, BallStartIsShiftedByTheTimeSinceTheEvent)
{
	FBallState Ball;
	Ball.Location = FVector(100.0, 0.0, 500.0);
	Ball.Rotation = FRotator(0.0, 90.0, 0.0);
	Ball.Velocity = FVector(1000.0, 0.0, 0.0);
	Ball.Timestamp = 1'000'000;
	const struct
	{
		const char* Name;
		int64 NowMs;
		double ExpectedY;
	} Cases[] = {
		{"400 ms ago", 1'000'400, 400.0},
		{"5 s ago counts as 1 s", 1'005'000, 1000.0},
		{"in the future counts as 0", 999'000, 0.0},
		{"at once", 1'000'000, 0.0},
		{"timestamp from far away", INT64_MAX, 1000.0},
	};
	for (const auto& Case : Cases)
	{
		const FVector Start = AGameObjectsManager::BallSpawnLocation(Ball, Case.NowMs);
		// The velocity is turned by the rotation: local +X is world +Y at yaw 90.
		EXPECT_NEAR(Start.X, 100.0, 1e-3) << Case.Name;
		EXPECT_NEAR(Start.Y, Case.ExpectedY, 1e-3) << Case.Name;
		EXPECT_NEAR(Start.Z, 500.0, 1e-9) << Case.Name;
	}
}

TEST(GameObjectsManager, BallsFromEventsFlyAsSentAndAreCappedAndMortal)
{
	FFakeClock Clock;
	Clock.SetUtcUnixSeconds(1'700'000'000);
	FGameObjectsTestWorld Test(false);
	AGameObjectsManager* Manager = Test.SpawnManager();
	FBallState Ball;
	Ball.Location = FVector(0.0, 0.0, 1000.0);
	Ball.Rotation = FRotator(0.0, 90.0, 0.0);
	Ball.Velocity = FVector(1.0, 0.0, 0.0);
	Ball.InitialSpeed = 1500.0f;
	Ball.Timestamp = 1'700'000'000'000 - 400;
	ABall* Spawned = Manager->SpawnBallFromEvent(Ball);
	ASSERT_NE(Spawned, nullptr);
	// 0.4 s of the unit direction along the turned axis, and the flight velocity in the spawn frame.
	EXPECT_NEAR(Spawned->GetActorLocation().Y, 0.4, 1e-3);
	EXPECT_TRUE(Spawned->ProjectileMovement->Velocity.Equals(FVector(0.0, 1500.0, 0.0), 1e-3));
	EXPECT_EQ(Spawned->ProjectileMovement->InitialSpeed, 1500.0f);
	EXPECT_GT(Spawned->GetLifeSpan(), 0.0f) << "a ball that never hits anything still goes away";

	// Names that are not fixed events spawn nothing; a flood of events keeps at most MaxLiveBalls alive.
	Manager->HandleBallEvent("SNOWBALL", Ball);
	EXPECT_EQ(Manager->GetNumBallsSpawned(), 1);
	for (int32 Index = 0; Index < AGameObjectsManager::MaxLiveBalls + 5; ++Index)
	{
		Manager->HandleBallEvent("BALL", Ball);
	}
	EXPECT_EQ(static_cast<int32>(Manager->GetLiveBalls().size()), AGameObjectsManager::MaxLiveBalls);
	EXPECT_FALSE(IsValid(Spawned)) << "the oldest ball made room";
	Test.Tick(AGameObjectsManager::BallLifeSpanSeconds + 1.0f);
	EXPECT_TRUE(Manager->GetLiveBalls().empty());

	// SpawnBall from the content: no time shift and the velocity as given.
	Manager->SpawnBall(Ball);
	ASSERT_EQ(Manager->GetLiveBalls().size(), 1u);
	EXPECT_NEAR(Manager->GetLiveBalls().front()->GetActorLocation().Y, 0.0, 1e-9);
}
