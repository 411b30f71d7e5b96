// Moves its updated component along a ballistic path: gravity (scaled), a speed cap, optional rotation along the
// velocity, bounces off blocking shapes (bounciness and friction) or a stop at the first hit. Ticks in the
// pre-physics group; game thread only.
#pragma once

#include "GameFramework/MovementComponent.h"

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnProjectileBounceDelegate, const FHitResult&, ImpactResult, const FVector&, ImpactVelocity);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnProjectileStopDelegate, const FHitResult&, ImpactResult);

class UProjectileMovementComponent : public UMovementComponent
{
	GENERATED_CLASS(UProjectileMovementComponent, UMovementComponent)

public:
	UProjectileMovementComponent();

	// Above 0: when the component is initialised, Velocity becomes its own direction times this speed.
	float InitialSpeed = 0.0f;
	// When the component is initialised, Velocity is taken in the updated component's own frame (X forward) and
	// turned into world space by its rotation then.
	bool bInitialVelocityInLocalSpace = true;
	// 0: no cap.
	float MaxSpeed = 0.0f;
	bool bRotationFollowsVelocity = false;
	bool bShouldBounce = false;
	// Share of the speed along the hit normal kept by a bounce.
	float Bounciness = 0.6f;
	// Share of the speed along the surface lost by a bounce.
	float Friction = 0.2f;
	// A bounce leaving less speed than this stops the projectile.
	float BounceVelocityStopSimulatingThreshold = 5.0f;
	// Multiplies the world's gravity (-980 units/s^2 on Z).
	float ProjectileGravityScale = 1.0f;
	bool bSimulationEnabled = true;

	FOnProjectileBounceDelegate OnProjectileBounce;
	FOnProjectileStopDelegate OnProjectileStop;

	static constexpr double DefaultGravityZ = -980.0;

	virtual float GetMaxSpeed() const override { return MaxSpeed; }
	// Zero velocity, no updated component, OnProjectileStop. A later registration picks the root up again.
	void StopSimulating(const FHitResult& HitResult);
	bool HasStoppedSimulation() const { return UpdatedComponent == nullptr; }
	FVector LimitVelocity(FVector NewVelocity) const;
	float GetGravityZ() const { return static_cast<float>(DefaultGravityZ * ProjectileGravityScale); }

	virtual void InitializeComponent() override;
	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;

protected:
	// The velocity after a blocking hit when bouncing.
	FVector ComputeBounceVelocity(const FVector& InVelocity, const FHitResult& Hit) const;
};
