/*
 * Derives the player's view from the owning controller and its pawn. Each tick stores the result
 * of ComputeView in CameraCache, while the getters compute it afresh and so do not depend on a
 * tick having run.
 */
#include "Camera/PlayerCameraManager.h"

#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"

IMPLEMENT_CLASS(APlayerCameraManager);

APlayerCameraManager::APlayerCameraManager()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.bTickEvenWhenPaused = true;
	PrimaryActorTick.TickGroup = TG_PostUpdateWork;
}

APlayerController* APlayerCameraManager::GetOwningPlayerController() const
{
	return Cast<APlayerController>(GetOwner());
}

// Without a controller the view is this actor's own location and rotation. With one, the rotation
// is the control rotation, and the location is the pawn's view location or, while there is no
// pawn, the controller's own. FOV is DefaultFOV on each path.
FMinimalViewInfo APlayerCameraManager::ComputeView() const
{
	FMinimalViewInfo View;
	View.FOV = DefaultFOV;
	const APlayerController* Controller = GetOwningPlayerController();
	if (Controller == nullptr)
	{
		View.Location = GetActorLocation();
		View.Rotation = GetActorRotation();
		return View;
	}
	View.Rotation = Controller->GetControlRotation();
	if (const APawn* Pawn = Controller->GetPawn())
	{
		View.Location = Pawn->GetPawnViewLocation();
	}
	else
	{
		View.Location = Controller->GetActorLocation();
	}
	return View;
}

void APlayerCameraManager::UpdateCamera(float DeltaTime)
{
	CameraCache = ComputeView();
}

void APlayerCameraManager::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	UpdateCamera(DeltaSeconds);
}

FVector APlayerCameraManager::GetCameraLocation() const
{
	return ComputeView().Location;
}

FRotator APlayerCameraManager::GetCameraRotation() const
{
	return ComputeView().Rotation;
}

void APlayerCameraManager::GetCameraViewPoint(FVector& OutCamLoc, FRotator& OutCamRot) const
{
	const FMinimalViewInfo View = ComputeView();
	OutCamLoc = View.Location;
	OutCamRot = View.Rotation;
}
