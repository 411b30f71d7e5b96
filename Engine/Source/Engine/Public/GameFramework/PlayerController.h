// The local player's controller: possesses the player pawn and owns the camera manager that gives the player's
// view point. The client spawns one per game world; game thread only.
#pragma once

#include "GameFramework/Controller.h"

class APlayerCameraManager;

class APlayerController : public AController
{
	GENERATED_CLASS(APlayerController, AController)

public:
	APlayerController();

	APlayerCameraManager* PlayerCameraManager = nullptr;

	// The camera manager's view (spawned with the controller when it begins play); the controller's own view
	// while it has none.
	virtual void GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const override;
	// Pauses or resumes the world's game time.
	bool SetPause(bool bPause);
	bool IsPaused() const;

	virtual void BeginPlay() override;
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
};
