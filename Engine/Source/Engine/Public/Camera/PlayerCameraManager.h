// Computes a player controller's camera: the possessed pawn's eyes (its view location) with the controller's
// control rotation. The getters compute it when asked, so it is never a frame behind; the post-update-work
// tick also keeps a cached copy. Spawned by the player controller; game thread only.
#pragma once

#include "GameFramework/Actor.h"

class APlayerController;

struct FMinimalViewInfo
{
	FVector Location = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	float FOV = 90.0f;
};

class APlayerCameraManager : public AActor
{
	GENERATED_CLASS(APlayerCameraManager, AActor)

public:
	APlayerCameraManager();

	float DefaultFOV = 90.0f;

	APlayerController* GetOwningPlayerController() const;
	// The view computed now from the controller (the same values UpdateCamera caches).
	FMinimalViewInfo ComputeView() const;
	void UpdateCamera(float DeltaTime);
	FVector GetCameraLocation() const;
	FRotator GetCameraRotation() const;
	void GetCameraViewPoint(FVector& OutCamLoc, FRotator& OutCamRot) const;
	float GetFOVAngle() const { return DefaultFOV; }
	const FMinimalViewInfo& GetCameraCacheView() const { return CameraCache; }

	virtual void Tick(float DeltaSeconds) override;

private:
	FMinimalViewInfo CameraCache;
};
