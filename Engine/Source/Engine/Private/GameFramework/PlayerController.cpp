/*
 * Adds a camera manager and pause control to the base controller. BeginPlay spawns the manager
 * with this controller as owner, GetPlayerViewPoint reads from it while it is valid, and EndPlay
 * lets it go. Without a valid manager the view comes from the base class.
 */
#include "GameFramework/PlayerController.h"

#include "Camera/PlayerCameraManager.h"
#include "Engine/World.h"

IMPLEMENT_CLASS(APlayerController);

APlayerController::APlayerController()
{
	bIsPlayerController = true;
}

void APlayerController::BeginPlay()
{
	Super::BeginPlay();
	UWorld* World = GetWorld();
	if (PlayerCameraManager == nullptr && World != nullptr)
	{
		FActorSpawnParameters Params;
		Params.Owner = this;
		PlayerCameraManager = World->SpawnActor<APlayerCameraManager>(Params);
	}
}

void APlayerController::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	// The manager is destroyed only for the Destroyed reason; for other reasons the pointer is
	// just dropped.
	if (EndPlayReason == EEndPlayReason::Destroyed && IsValid(PlayerCameraManager))
	{
		PlayerCameraManager->Destroy();
	}
	PlayerCameraManager = nullptr;
	Super::EndPlay(EndPlayReason);
}

void APlayerController::GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const
{
	if (IsValid(PlayerCameraManager))
	{
		PlayerCameraManager->GetCameraViewPoint(OutLocation, OutRotation);
		return;
	}
	Super::GetPlayerViewPoint(OutLocation, OutRotation);
}

bool APlayerController::SetPause(bool bPause)
{
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return false;
	}
	World->SetPaused(bPause);
	return true;
}

bool APlayerController::IsPaused() const
{
	const UWorld* World = GetWorld();
	return World != nullptr && World->IsPaused();
}
