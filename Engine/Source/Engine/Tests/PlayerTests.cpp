// Player controller, pawn and camera: possession, view point, and the statics that find them.
#include "EngineTestHelpers.h"

class PlayerTest : public ::testing::Test
{
protected:
	// The fixture is built anew for each test, so controllers and pawns from one test cannot shift
	// the player indices of another.
	FTestWorld Test;
};

TEST_F(PlayerTest, PossessedPawnGivesTheViewPoint)
{
	APlayerController* Controller = Test.World->SpawnActor<APlayerController>();
	ACharacter* Pawn = Test.World->SpawnActor<ACharacter>(FVector(100.0, 200.0, 300.0), FRotator(0.0, 45.0, 0.0));
	ASSERT_NE(Controller->PlayerCameraManager, nullptr);
	Controller->Possess(Pawn);
	EXPECT_EQ(Controller->GetPawn(), Pawn);
	EXPECT_EQ(Pawn->GetController(), Controller);
	EXPECT_TRUE(Pawn->IsPlayerControlled());
	// Possess takes the control rotation from the pawn, here the yaw of 45 it was spawned with.
	EXPECT_NEAR(Controller->GetControlRotation().Yaw, 45.0, 1e-9);

	Controller->SetControlRotation(FRotator(-10.0, 90.0, 0.0));
	FVector Location;
	FRotator Rotation;
	// Location comes from the pawn and rotation from the controller. The view sits 64 above the
	// actor location, so 300 becomes 364, and the new yaw of 90 replaces the pawn's 45.
	Controller->GetPlayerViewPoint(Location, Rotation);
	EXPECT_TRUE(Location.Equals(FVector(100.0, 200.0, 364.0)));
	EXPECT_DOUBLE_EQ(Rotation.Pitch, -10.0);
	EXPECT_DOUBLE_EQ(Rotation.Yaw, 90.0);

	// The camera follows the pawn without waiting for a frame.
	Pawn->SetActorLocation(FVector(0.0, 0.0, 0.0));
	// Read before any tick, so the location must be worked out on request: 0 + 64 on Z.
	EXPECT_TRUE(Controller->PlayerCameraManager->GetCameraLocation().Equals(FVector(0.0, 0.0, 64.0)));
	Test.Tick();
	// The cached view is checked only after a tick.
	EXPECT_TRUE(Controller->PlayerCameraManager->GetCameraCacheView().Location.Equals(FVector(0.0, 0.0, 64.0)));
}

TEST_F(PlayerTest, StaticsFindTheFirstPlayerAndItsPawn)
{
	// A world without controllers gives null for index 0.
	EXPECT_EQ(UGameplayStatics::GetPlayerController(Test.World, 0), nullptr);
	EXPECT_EQ(UGameplayStatics::GetPlayerPawn(Test.World, 0), nullptr);
	APlayerController* First = Test.World->SpawnActor<APlayerController>();
	APlayerController* Second = Test.World->SpawnActor<APlayerController>();
	ACharacter* Pawn = Test.World->SpawnActor<ACharacter>();
	First->Possess(Pawn);
	// Any object that leads to a world can be the context, here the pawn itself.
	EXPECT_EQ(UGameplayStatics::GetPlayerController(Pawn, 0), First);
	// Player indices follow spawn order. Indices past the end or below zero give null.
	EXPECT_EQ(UGameplayStatics::GetPlayerController(Test.World, 1), Second);
	EXPECT_EQ(UGameplayStatics::GetPlayerController(Test.World, 2), nullptr);
	EXPECT_EQ(UGameplayStatics::GetPlayerController(Test.World, -1), nullptr);
	EXPECT_EQ(UGameplayStatics::GetPlayerPawn(Test.World, 0), Pawn);
	EXPECT_EQ(UGameplayStatics::GetPlayerCharacter(Test.World, 0), Pawn);
	EXPECT_EQ(Test.World->GetFirstPlayerController(), First);
	EXPECT_EQ(Test.GameInstance->GetFirstLocalPlayerController(), First);
	EXPECT_EQ(UGameplayStatics::GetGameInstance(Pawn), Test.GameInstance);
	EXPECT_EQ(UGameplayStatics::GetPlayerController(nullptr, 0), nullptr);

	// Destroying a controller takes it out of the player list, so Second moves up to first place.
	// Its pawn lives on, but without a controller.
	First->Destroy();
	EXPECT_EQ(Test.World->GetFirstPlayerController(), Second);
	EXPECT_EQ(Pawn->GetController(), nullptr);
}

TEST_F(PlayerTest, PossessingMovesThePawnBetweenControllers)
{
	APlayerController* A = Test.World->SpawnActor<APlayerController>();
	APlayerController* B = Test.World->SpawnActor<APlayerController>();
	APawn* Pawn = Test.World->SpawnActor<ACharacter>();
	A->Possess(Pawn);
	// B takes the pawn while A still holds it. Both sides of the old link must be cut, or two
	// controllers would claim one pawn.
	B->Possess(Pawn);
	EXPECT_EQ(A->GetPawn(), nullptr);
	EXPECT_EQ(B->GetPawn(), Pawn);
	// The controller must drop a destroyed pawn, or GetPawn would return a stale pointer.
	Pawn->Destroy();
	EXPECT_EQ(B->GetPawn(), nullptr);
}

TEST_F(PlayerTest, PauseFromTheController)
{
	APlayerController* Controller = Test.World->SpawnActor<APlayerController>();
	EXPECT_TRUE(Controller->SetPause(true));
	EXPECT_TRUE(UGameplayStatics::IsGamePaused(Test.World));
	// One paused frame of half a second: game time stays at 0 while real time moves on to 0.5.
	Test.Tick(0.5f);
	EXPECT_DOUBLE_EQ(UGameplayStatics::GetTimeSeconds(Test.World), 0.0);
	EXPECT_DOUBLE_EQ(UGameplayStatics::GetRealTimeSeconds(Test.World), 0.5);
	// The pause is lifted through the statics and read back on the controller, so both must work
	// on the same world state.
	UGameplayStatics::SetGamePaused(Controller, false);
	EXPECT_FALSE(Controller->IsPaused());
}
