// Doors, lights, rods, checkpoints and the ball over world time (every tick moves the world clock and its
// timers by a chosen step), checked against values worked out by hand.
#include "GameObjectsTestWorld.h"

#include "Components/BoxComponent.h"
#include "Components/SphereComponent.h"
#include "Components/PointLightComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Curves/CurveFloat.h"
#include "GameFramework/Character.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/ProjectileMovementComponent.h"
#include "GameObjects/Ball.h"
#include "GameObjects/GO_Checkpoint.h"
#include "GameObjects/GO_Door.h"
#include "GameObjects/GO_Light.h"
#include "GameObjects/GO_RotatingRod.h"
#include "GameObjects/PressurePlate.h"
#include "Player/HitResponseInterface.h"
#include "Player/PlayerInterface.h"
#include "UObject/WeakObjectPtr.h"

namespace
{
class UDoorListener : public UObject
{
	GENERATED_CLASS(UDoorListener, UObject)
public:
	void OnClosed() { ++Closed; }
	void OnCrossed(bool bFinish) { Crossed.push_back(bFinish); }
	void OnActivated(AGO_Checkpoint* Checkpoint) { Activated.push_back(Checkpoint); }
	int32 Closed = 0;
	std::vector<bool> Crossed;
	std::vector<AGO_Checkpoint*> Activated;
};

// A mini-game zone that records the hits reported to it.
class AHitZone : public AActor, public IHitResponseInterface
{
	GENERATED_CLASS(AHitZone, AActor)
public:
	void HandlePlayerHit_Implementation(AActor* HitActor, FVector Velocity) override { Hits.emplace_back(HitActor, Velocity); }
	std::vector<std::pair<AActor*, FVector>> Hits;
};

// A player character as the content makes it: a capsule that blocks, and a zone it plays in.
class ATestPlayer : public ACharacter, public IPlayerInterface
{
	GENERATED_CLASS(ATestPlayer, ACharacter)
public:
	AActor* GetPlayerMinigameZone_Implementation() const override { return Zone; }
	AActor* Zone = nullptr;
};

UCurveFloat* Ramp()
{
	UCurveFloat* Curve = NewObject<UCurveFloat>();
	Curve->FloatCurve.AddKey(0.0f, 0.0f);
	Curve->FloatCurve.AddKey(1.0f, 1.0f);
	return Curve;
}

AGO_Door* SpawnDoor(UWorld* World, double StartYaw, double FinalYaw, bool bReset)
{
	AGO_Door* Door = World->SpawnActorDeferred<AGO_Door>(AGO_Door::StaticClass(), FTransform());
	Door->DoorTimelineCurve = Ramp();
	Door->DoorTimeline.SetTimelineLength(1.0f);
	Door->DoorStartingRotation = FRotator(0.0, StartYaw, 0.0);
	Door->DoorFinalRotation = FRotator(0.0, FinalYaw, 0.0);
	Door->bResetDoorAfterActivation = bReset;
	Door->FinishSpawning(FTransform());
	return Door;
}

FGameObjectState Active(bool bActive)
{
	FGameObjectState State;
	State.bIsActive = bActive;
	return State;
}
} // namespace

IMPLEMENT_CLASS(UDoorListener);
IMPLEMENT_CLASS(AHitZone);
IMPLEMENT_CLASS(ATestPlayer);

TEST(GameObjectDoor, OpensTheShortWayAlongItsTimelineAndStopsTicking)
{
	FGameObjectsTestWorld Test(false);
	AGO_Door* Door = SpawnDoor(Test.World(), 350.0, 10.0, false);
	EXPECT_FALSE(Door->IsActorTickEnabled());
	EXPECT_NEAR(Door->GetDoorMesh()->GetRelativeRotation().Yaw, 350.0, 1e-9);
	Door->ActivateGameObject(Active(true));
	EXPECT_TRUE(Door->IsActorTickEnabled());
	EXPECT_TRUE(Door->GetGameObjectState().bIsActive);
	const struct
	{
		float Step;
		double Yaw;
		bool bTicking;
	} Steps[] = {{0.25f, 355.0, true}, {0.25f, 360.0, true}, {0.25f, 365.0, true}, {0.5f, 370.0, false}, {0.5f, 370.0, false}};
	for (const auto& Step : Steps)
	{
		Test.Tick(Step.Step);
		EXPECT_NEAR(Door->GetDoorMesh()->GetRelativeRotation().Yaw, Step.Yaw, 1e-4) << "after " << Test.World()->GetTimeSeconds();
		EXPECT_EQ(Door->IsActorTickEnabled(), Step.bTicking) << "after " << Test.World()->GetTimeSeconds();
	}
	// Without a curve the door still takes the activation but its mesh stays put.
	AGO_Door* Bare = Test.World()->SpawnActor<AGO_Door>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	Bare->ActivateGameObject(Active(true));
	Test.Tick(6.0f);
	EXPECT_TRUE(Bare->GetDoorMesh()->GetRelativeRotation().IsNearlyZero());
	EXPECT_TRUE(Bare->GetGameObjectState().bIsActive);
}

TEST(GameObjectDoor, EveryActivationClosesItFiveSecondsLater)
{
	FGameObjectsTestWorld Test(false);
	AGO_Door* Door = SpawnDoor(Test.World(), 0.0, 90.0, true);
	UDoorListener* Listener = NewObject<UDoorListener>();
	Door->OnDoorClosed.AddDynamic(Listener, &UDoorListener::OnClosed);
	Door->ActivateGameObject(Active(true));
	Test.Tick(1.0f);
	Door->ActivateGameObject(Active(true));
	const struct
	{
		float Step;
		int32 Closed;
		double Yaw;
	} Steps[] = {
		{1.0f, 0, 90.0}, // t = 2: the second opening is done
		{2.9f, 0, 90.0}, // t = 4.9
		{0.2f, 1, 90.0}, // t = 5.1: the first timer fired at the end of this frame; closing starts
		{0.8f, 1, 18.0}, // t = 5.9: 0.8 s of closing
		{0.2f, 2, 0.0}, // t = 6.1: closed, and the second timer (5 s after the second activation) fires too
	};
	for (const auto& Step : Steps)
	{
		Test.Tick(Step.Step);
		EXPECT_EQ(Listener->Closed, Step.Closed) << "at " << Test.World()->GetTimeSeconds();
		EXPECT_NEAR(Door->GetDoorMesh()->GetRelativeRotation().Yaw, Step.Yaw, 1e-3) << "at " << Test.World()->GetTimeSeconds();
	}
	EXPECT_FALSE(Door->GetGameObjectState().bIsActive);
	Test.Tick(1.0f);
	EXPECT_FALSE(Door->IsActorTickEnabled());
}

TEST(GameObjectLight, GreenStaysRedGoesOffAfterTwoSeconds)
{
	FGameObjectsTestWorld Test(false);
	AGO_Light* Light = Test.World()->SpawnActor<AGO_Light>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	EXPECT_EQ(Light->Light->Intensity, 0.0f);
	Light->ActivateGameObject(Active(true));
	EXPECT_EQ(Light->Light->Intensity, 2.5f);
	EXPECT_EQ(Light->Light->LightColor, FColor(0, 255, 0, 255));
	Test.Tick(5.0f);
	EXPECT_EQ(Light->Light->LightColor, FColor(0, 255, 0, 255));

	Light->ActivateGameObject(Active(false));
	const struct
	{
		float Step;
		float Intensity;
		FColor Color;
	} Steps[] = {{0.0f, 2.5f, FColor(255, 0, 0, 255)}, {1.9f, 2.5f, FColor(255, 0, 0, 255)}, {0.2f, 0.0f, FColor(255, 255, 255, 255)}};
	for (const auto& Step : Steps)
	{
		Test.Tick(Step.Step);
		EXPECT_EQ(Light->Light->Intensity, Step.Intensity) << "after " << Step.Step;
		EXPECT_EQ(Light->Light->LightColor, Step.Color) << "after " << Step.Step;
	}
	EXPECT_FALSE(Light->GetGameObjectState().bIsActive);
}

TEST(GameObjectRotatingRod, LayoutAndAnAngleThatWrapsBothWays)
{
	FGameObjectsTestWorld Test(false);
	AGO_RotatingRod* Rod = Test.World()->SpawnActorDeferred<AGO_RotatingRod>(AGO_RotatingRod::StaticClass(), FTransform());
	Rod->PivotRatio = 0.75f;
	Rod->FinishSpawning(FTransform());
	EXPECT_NE(Rod->Pillar->GetStaticMesh(), nullptr) << "the cylinder from the content folder";
	EXPECT_NEAR(Rod->RotatingRod->GetRelativeScale3D().Z, 4.0, 1e-9);
	EXPECT_TRUE(Rod->RodRoot->GetRelativeLocation().Equals(FVector(0.0, -100.0, 200.0), 1e-9));
	EXPECT_NEAR(Rod->RodRoot->GetRelativeRotation().Roll, 90.0, 1e-9);
	EXPECT_NEAR(Rod->Pillar->GetRelativeScale3D().Z, 4.0, 1e-9);

	const struct
	{
		bool bReverse;
		float Step;
		int32 Frames;
		float Angle;
	} Steps[] = {
		{false, 1.0f, 1, 90.0f}, {false, 1.0f, 3, 0.0f}, // 360 wraps to 0
		{true, 0.5f, 1, 315.0f}, // reversed below 0 wraps to just under 360
		{true, 1.0f, 4000, 315.0f}, // and keeps its precision over a long run
	};
	for (const auto& Step : Steps)
	{
		Rod->bReverseDirection = Step.bReverse;
		Test.Tick(Step.Step, Step.Frames);
		EXPECT_NEAR(Rod->GetCurrentAngle(), Step.Angle, 1e-2);
		EXPECT_GE(Rod->GetCurrentAngle(), 0.0f);
		EXPECT_LT(Rod->GetCurrentAngle(), 360.0f);
	}
	// The pivot turns about +Z: at 315 degrees the pivot's forward axis points to (cos 315, sin 315).
	const FVector Forward = Rod->PivotRoot->GetRelativeRotation().RotateVector(FVector(1.0, 0.0, 0.0));
	EXPECT_TRUE(Forward.Equals(FVector(std::sqrt(0.5), -std::sqrt(0.5), 0.0), 1e-3));
	// Activations change only the state.
	Rod->ActivateGameObject(Active(true));
	EXPECT_TRUE(Rod->GetGameObjectState().bIsActive);
}

TEST(GameObjectCheckpoint, OnlyThePlayersCharacterCrossesIt)
{
	FGameObjectsTestWorld Test(false);
	AGO_Checkpoint* Checkpoint = Test.World()->SpawnActorDeferred<AGO_Checkpoint>(AGO_Checkpoint::StaticClass(), FTransform());
	Checkpoint->bIsFinalCheckpoint = true;
	Checkpoint->FinishSpawning(FTransform());
	UDoorListener* Listener = NewObject<UDoorListener>();
	Checkpoint->OnCheckpointCrossed.AddDynamic(Listener, &UDoorListener::OnCrossed);
	Checkpoint->OnCheckpointActivated.AddDynamic(Listener, &UDoorListener::OnActivated);

	const FVector Far(5000.0, 0.0, 0.0);
	ACharacter* Player = Test.World()->SpawnActor<ACharacter>(Far, FRotator::ZeroRotator);
	Test.World()->SpawnActor<APlayerController>()->Possess(Player);
	ACharacter* Bot = Test.World()->SpawnActor<ACharacter>(Far + FVector(0.0, 500.0, 0.0), FRotator::ZeroRotator);
	Test.World()->SpawnActor<AController>()->Possess(Bot);
	APawn* Pawn = Test.World()->SpawnActor<APawn>(Far, FRotator::ZeroRotator);
	for (AActor* Actor : std::vector<AActor*>{Bot, Pawn, Player})
	{
		Actor->SetActorLocation(FVector(0.0, 0.0, 0.0));
		Test.Tick(0.1f);
	}
	EXPECT_EQ(Listener->Crossed, (std::vector<bool>{true}));
	Checkpoint->ActivateGameObject(Active(true));
	EXPECT_EQ(Listener->Activated, (std::vector<AGO_Checkpoint*>{Checkpoint}));
	EXPECT_TRUE(Checkpoint->IsFinal());
}

TEST(GameObjectBall, FliesStraightFallsAfterItsFirstHitAndIsGoneTenSecondsLater)
{
	FGameObjectsTestWorld Test(false);
	AHitZone* Zone = Test.World()->SpawnActor<AHitZone>(FVector(0.0, 0.0, -10000.0), FRotator::ZeroRotator);
	ATestPlayer* Player = Test.World()->SpawnActor<ATestPlayer>(FVector(600.0, 0.0, 0.0), FRotator::ZeroRotator);
	Player->Zone = Zone;
	ABall* Ball = Test.World()->SpawnActorDeferred<ABall>(ABall::StaticClass(), FTransform());
	EXPECT_TRUE(Ball->ProjectileMovement->Velocity.IsZero()) << "no velocity until the spawner gives one";
	Ball->SetSpawnVariables(FVector(1.0, 0.0, 0.0) * 500.0, 500.0f, 2.0f, 2.0f);
	EXPECT_FALSE(Ball->bIsAccelerating) << "start and target speed are the same number";
	Ball->FinishSpawning(FTransform());
	EXPECT_NE(Ball->SphereMesh->GetStaticMesh(), nullptr);

	// No gravity before the first contact: 0.5 s at 500 units/s along +X, height unchanged.
	Test.Tick(0.25f, 2);
	EXPECT_NEAR(Ball->GetActorLocation().X, 250.0, 1e-6);
	EXPECT_NEAR(Ball->GetActorLocation().Z, 0.0, 1e-9);
	EXPECT_FALSE(Ball->bFirstContact);
	// The player's capsule (radius 34 at X = 600) blocks it: the zone hears of it with the ball's velocity.
	Test.Tick(0.25f, 3);
	ASSERT_TRUE(Ball->bFirstContact);
	ASSERT_EQ(Zone->Hits.size(), 1u);
	EXPECT_EQ(Zone->Hits.front().first, Player);
	EXPECT_EQ(Ball->ProjectileMovement->ProjectileGravityScale, 1.0f);
	const double ContactX = Ball->GetFirstContactLocation().X;
	EXPECT_NEAR(ContactX, 600.0 - 34.0 - 16.0, 0.5);
	// Falling now, and gone 10 s after the first hit; later hits start no second timer.
	Test.Tick(0.1f);
	EXPECT_LT(Ball->GetActorLocation().Z, 0.0);
	// Watched through a weak pointer: the world frees a destroyed actor on its next tick.
	const TWeakObjectPtr<ABall> WeakBall(Ball);
	Test.Tick(1.0f, 9);
	EXPECT_TRUE(WeakBall.IsValid());
	Test.Tick(0.8f);
	EXPECT_FALSE(WeakBall.IsValid());
}

TEST(GameObjectBall, HitsOnActivatorsGoToThePlayersZoneAndZeroDurationsDoNotDivide)
{
	FGameObjectsTestWorld Test(false);
	AHitZone* Zone = Test.World()->SpawnActor<AHitZone>(FVector(0.0, 0.0, -10000.0), FRotator::ZeroRotator);
	ABall* Ball = Test.World()->SpawnActor<ABall>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	APressurePlate* Plate = Test.World()->SpawnActor<APressurePlate>(FVector(300.0, 0.0, 0.0), FRotator::ZeroRotator);
	FHitResult Hit;
	// No player pawn yet: the hit reaches no zone and nothing breaks.
	Ball->NotifyHit(Ball->CollisionComponent, Plate, nullptr, true, FVector(), FVector(), FVector(), Hit);
	EXPECT_TRUE(Zone->Hits.empty());
	ATestPlayer* Player = Test.World()->SpawnActor<ATestPlayer>(FVector(0.0, 3000.0, 0.0), FRotator::ZeroRotator);
	Test.World()->SpawnActor<APlayerController>()->Possess(Player);
	// A zone that does not answer hits, then one being destroyed, then a real one.
	Player->Zone = Test.World()->SpawnActor<AActor>();
	Ball->NotifyHit(Ball->CollisionComponent, Plate, nullptr, true, FVector(), FVector(), FVector(), Hit);
	Player->Zone = Zone;
	Zone->Destroy();
	Ball->NotifyHit(Ball->CollisionComponent, Plate, nullptr, true, FVector(), FVector(), FVector(), Hit);
	EXPECT_TRUE(Zone->Hits.empty());
	AHitZone* Live = Test.World()->SpawnActor<AHitZone>(FVector(0.0, 0.0, -10000.0), FRotator::ZeroRotator);
	Player->Zone = Live;
	Ball->NotifyHit(Ball->CollisionComponent, Plate, nullptr, true, FVector(), FVector(), FVector(), Hit);
	ASSERT_EQ(Live->Hits.size(), 1u);
	EXPECT_EQ(Live->Hits.front().first, Plate);
	EXPECT_TRUE(Live->Hits.front().second.IsZero());

	// The first of these hits started the 10-second timer; later ones do not restart it.
	ASSERT_TRUE(Ball->bFirstContact);
	Test.Tick(6.0f);
	Ball->NotifyHit(Ball->CollisionComponent, Plate, nullptr, true, FVector(), FVector(), FVector(), Hit);
	Test.Tick(3.9f);
	ASSERT_TRUE(IsValid(Ball));

	// Accelerating with a duration of 0 reaches the target speed at once instead of dividing by zero.
	Ball->ProjectileMovement->Velocity = FVector(0.0, 0.0, 10.0);
	Ball->bIsAccelerating = true;
	Ball->TargetSpeed = 200.0f;
	Ball->AccelerationTimeRemaining = 5.0f;
	Ball->TotalAccelerationDuration = 0.0f;
	Ball->Tick(0.1f);
	EXPECT_FALSE(Ball->bIsAccelerating);
	EXPECT_TRUE(Ball->ProjectileMovement->Velocity.Equals(FVector(0.0, 0.0, 200.0), 1e-6));
	const TWeakObjectPtr<ABall> WeakBall(Ball);
	Test.Tick(0.2f);
	EXPECT_FALSE(WeakBall.IsValid()) << "gone 10 s after the first hit";
}
