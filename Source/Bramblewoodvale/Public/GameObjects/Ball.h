// A thrown ball: flies without gravity and bounces; its first hit turns gravity on and it is gone 10 s later.
// Hits on players and activators are reported to the player's mini-game zone. Spawned by the game-objects
// manager from ball events or by the content; ticks every frame on the game thread.
#pragma once

#include "Engine/TimerHandle.h"
#include "GameFramework/Actor.h"
#include "Voxels/Core/OriginRebasable.h"

class UProjectileMovementComponent;
class USphereComponent;
class UStaticMeshComponent;

class ABall : public AActor, public IOriginRebasable
{
	GENERATED_CLASS(ABall, AActor)

public:
	static constexpr const char* BallMeshPath = "/Game/FPWeapon/Mesh/FirstPersonProjectileMesh.FirstPersonProjectileMesh";
	static constexpr float CollisionRadius = 16.0f;
	static constexpr float MaxSpeed = 3000.0f;
	static constexpr float LifeAfterFirstContactSeconds = 10.0f;

	ABall();

	FVector BaseVelocity = FVector::ZeroVector;
	float BaseSpeed = 0.0f;
	USphereComponent* CollisionComponent = nullptr;
	UStaticMeshComponent* SphereMesh = nullptr;
	UProjectileMovementComponent* ProjectileMovement = nullptr;
	bool bIsAccelerating = false;
	float TargetSpeed = 0.0f;
	float AccelerationTimeRemaining = 0.0f;
	float TotalAccelerationDuration = 0.0f;
	bool bFirstContact = false;

	void SetSpawnVariables(FVector NewVelocity, float NewSpeed, float RemainingAccelTime, float TotalAccelTime);
	// The ball's current location (zero without a root component).
	virtual FVector GetActorOriginalLocation_Implementation() const override;
	// Where the first hit happened (valid once bFirstContact is set).
	FVector GetFirstContactLocation() const { return FirstContactLocation; }

	virtual void Tick(float DeltaSeconds) override;
	virtual void NotifyHit(UPrimitiveComponent* MyComp, AActor* Other, UPrimitiveComponent* OtherComp, bool bSelfMoved, FVector HitLocation,
		FVector HitNormal, FVector NormalImpulse, const FHitResult& Hit) override;

private:
	void DestroyAfterContact();

	FVector FirstContactLocation = FVector::ZeroVector;
	FTimerHandle DestroyTimer;
};
