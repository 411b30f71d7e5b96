/*
 * Moves a component along a ballistic path with gravity, a speed cap and optional bouncing.
 * InitializeComponent prepares the starting velocity; TickComponent then integrates it, sweeps the
 * component and handles hits. A hit either ends in StopSimulating, which drops the target so later
 * ticks return early, or reflects Velocity for the rest of the frame.
 */
#include "GameFramework/ProjectileMovementComponent.h"

#include "Components/SceneComponent.h"

#include <algorithm>

IMPLEMENT_CLASS(UProjectileMovementComponent);

UProjectileMovementComponent::UProjectileMovementComponent()
{
	bWantsInitializeComponent = true;
}

void UProjectileMovementComponent::InitializeComponent()
{
	Super::InitializeComponent();
	// InitialSpeed replaces the length and keeps the direction: (2, 0, 0) with 1000 becomes (1000,
	// 0, 0). A zero Velocity has no direction and stays zero.
	if (Velocity.SizeSquared() > 0.0 && InitialSpeed > 0.0f)
	{
		Velocity = Velocity.GetSafeNormal() * InitialSpeed;
	}
	if (bInitialVelocityInLocalSpace && UpdatedComponent != nullptr)
	{
		Velocity = UpdatedComponent->GetComponentQuat().RotateVector(Velocity);
	}
	Velocity = LimitVelocity(Velocity);
	UpdateComponentVelocity();
}

FVector UProjectileMovementComponent::LimitVelocity(FVector NewVelocity) const
{
	// A cap of zero or less means no limit.
	const double Cap = GetMaxSpeed();
	if (Cap > 0.0 && NewVelocity.SizeSquared() > Cap * Cap)
	{
		return NewVelocity.GetSafeNormal() * Cap;
	}
	return NewVelocity;
}

// The zero velocity must be pushed before the target is cleared, since UpdateComponentVelocity
// does nothing without one. Listeners run last and see the stopped state.
void UProjectileMovementComponent::StopSimulating(const FHitResult& HitResult)
{
	Velocity = FVector::ZeroVector;
	UpdateComponentVelocity();
	SetUpdatedComponent(nullptr);
	OnProjectileStop.Broadcast(HitResult);
}

FVector UProjectileMovementComponent::ComputeBounceVelocity(const FVector& InVelocity, const FHitResult& Hit) const
{
	const FVector Normal = Hit.Normal.GetSafeNormal();
	const double AlongNormal = InVelocity | Normal;
	if (AlongNormal >= 0.0)
	{
		// Already leaving the surface.
		return InVelocity;
	}
	// With velocity (100, 0, -100), normal (0, 0, 1), Friction 0.2 and Bounciness 0.6, the normal
	// part is (0, 0, -100), the tangent is (100, 0, 0) and the result is (80, 0, 60).
	const FVector NormalPart = Normal * AlongNormal;
	const FVector Tangent = InVelocity - NormalPart;
	return Tangent * (1.0 - std::clamp(static_cast<double>(Friction), 0.0, 1.0)) -
		NormalPart * std::max(0.0, static_cast<double>(Bounciness));
}

void UProjectileMovementComponent::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	if (!bSimulationEnabled || !IsValid(UpdatedComponent) || !(DeltaTime > 0.0f))
	{
		return;
	}
	double TimeLeft = DeltaTime;
	// A hit ends one move; what is left of the frame is moved again after the bounce (a few times at most).
	for (int32 Iteration = 0; Iteration < 4 && TimeLeft > 0.0 && IsValid(UpdatedComponent); ++Iteration)
	{
		const FVector OldVelocity = Velocity;
		Velocity = LimitVelocity(Velocity + FVector(0.0, 0.0, GetGravityZ()) * TimeLeft);
		// Averaging old and new velocity is exact under constant gravity when the cap does not
		// apply: from rest at -980 for 0.1 s, Velocity is -98 and the fall is 4.9.
		const FVector Delta = (OldVelocity + Velocity) * 0.5 * TimeLeft;
		const FQuat Rotation =
			bRotationFollowsVelocity && !Velocity.IsNearlyZero() ? Velocity.Rotation().Quaternion() : UpdatedComponent->GetComponentQuat();
		FHitResult Hit;
		MoveUpdatedComponent(Delta, Rotation, true, &Hit);
		if (!Hit.bBlockingHit)
		{
			break;
		}
		TimeLeft *= (1.0 - Hit.Time);
		if (!bShouldBounce)
		{
			StopSimulating(Hit);
			return;
		}
		const FVector ImpactVelocity = Velocity;
		Velocity = LimitVelocity(ComputeBounceVelocity(Velocity, Hit));
		OnProjectileBounce.Broadcast(Hit, ImpactVelocity);
		// Listeners hear of the bounce first, so a slow final impact raises both events.
		if (Velocity.Size() < BounceVelocityStopSimulatingThreshold)
		{
			StopSimulating(Hit);
			return;
		}
	}
	UpdateComponentVelocity();
}
