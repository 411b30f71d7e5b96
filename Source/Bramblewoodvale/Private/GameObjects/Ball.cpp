/*
 * Moves a ball as a projectile that flies without gravity until it first touches something, then
 * falls and is destroyed after a fixed delay. SetSpawnVariables supplies the velocity, because the
 * constructor leaves the movement component stopped. Each hit may also be reported to a minigame
 * zone, found through the player that was struck or through the first local player. The
 * first-contact flag separates the one-time changes from the reports, which repeat on later
 * bounces.
 */
#include "GameObjects/Ball.h"

#include "Components/SphereComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/ProjectileMovementComponent.h"
#include "GameObjects/Activatable.h"
#include "Kismet/GameplayStatics.h"
#include "Player/HitResponseInterface.h"
#include "Player/PlayerInterface.h"
#include "TimerManager.h"

#include <cmath>

IMPLEMENT_CLASS(ABall);

namespace
{
// A zone gets the hit only when it is alive, not on its way out, and answers hits at all.
void ReportHitToZone(AActor* Zone, AActor* HitActor, const FVector& Velocity)
{
	if (IsValid(Zone) && !Zone->IsActorBeingDestroyed() && Zone->Implements<UHitResponseInterface>())
	{
		IHitResponseInterface::Execute_HandlePlayerHit(Zone, HitActor, Velocity);
	}
}

// Null means no zone to report to, which ReportHitToZone accepts, so callers can pass the result
// straight on.
AActor* MinigameZoneOf(const AActor* Player)
{
	if (!IsValid(Player) || !Player->Implements<UPlayerInterface>())
	{
		return nullptr;
	}
	return IPlayerInterface::Execute_GetPlayerMinigameZone(Player);
}
} // namespace

ABall::ABall()
{
	PrimaryActorTick.bCanEverTick = true;
	CollisionComponent = CreateDefaultSubobject<USphereComponent>("CollisionComponent");
	// The profile name goes first because a profile can bring its own enabled mode, object type
	// and responses; the explicit settings below must have the last word.
	CollisionComponent->SetCollisionProfileName("Custom", false);
	CollisionComponent->InitSphereRadius(CollisionRadius);
	// Sweeps and traces find the sphere, but it has no rigid body simulation; its motion comes
	// from the projectile component.
	CollisionComponent->SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	CollisionComponent->SetCollisionObjectType(ECC_WorldDynamic);
	// Everything is ignored first, so a channel absent from the list below lets the ball pass
	// through.
	CollisionComponent->SetCollisionResponseToAllChannels(ECR_Ignore);
	for (ECollisionChannel Channel : {ECC_WorldStatic, ECC_WorldDynamic, ECC_Pawn, ECC_Visibility, ECC_Camera, ECC_PhysicsBody, ECC_Vehicle,
			 ECC_Destructible, ECC_GameTraceChannel1})
	{
		CollisionComponent->SetCollisionResponseToChannel(Channel, ECR_Block);
	}
	// Turns on hit events for the sphere, which NotifyHit depends on.
	CollisionComponent->SetNotifyRigidBodyCollision(true);
	RootComponent = CollisionComponent;

	SphereMesh = CreateDefaultSubobject<UStaticMeshComponent>("SphereMesh");
	SphereMesh->SetupAttachment(CollisionComponent);
	// The visible mesh takes no part in collision, so its size and scale can change without
	// altering what the ball hits.
	SphereMesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	SphereMesh->SetRelativeScale3D(FVector(0.1, 0.1, 0.1));
	if (UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, BallMeshPath))
	{
		SphereMesh->SetStaticMesh(Mesh);
	}

	ProjectileMovement = CreateDefaultSubobject<UProjectileMovementComponent>("ProjectileMovement");
	ProjectileMovement->MaxSpeed = MaxSpeed;
	ProjectileMovement->bRotationFollowsVelocity = true;
	ProjectileMovement->bShouldBounce = true;
	// Flight stays straight until NotifyHit raises this to 1 at the first contact.
	ProjectileMovement->ProjectileGravityScale = 0.0f;
	// No velocity until SetSpawnVariables; registration picks the root up again.
	ProjectileMovement->StopSimulating(FHitResult());
}

FVector ABall::GetActorOriginalLocation_Implementation() const
{
	return GetRootComponent() != nullptr ? GetActorLocation() : FVector::ZeroVector;
}

// Replaces the velocity outright. It needs a live ProjectileMovement, and a ball spawned deferred
// should get it before spawning finishes, so that it starts with its speed.
void ABall::SetSpawnVariables(FVector NewVelocity, float NewSpeed, float RemainingAccelTime, float TotalAccelTime)
{
	ProjectileMovement->Velocity = NewVelocity;
	ProjectileMovement->InitialSpeed = NewSpeed;
	TargetSpeed = NewSpeed;
	bIsAccelerating = RemainingAccelTime > 0.0f;
	AccelerationTimeRemaining = RemainingAccelTime;
	TotalAccelerationDuration = TotalAccelTime;
	// The start speed and the target are the same number here, so there is never anything to accelerate.
	if (std::abs(ProjectileMovement->InitialSpeed - TargetSpeed) <= 1e-8f)
	{
		bIsAccelerating = false;
	}
	// Copies the new velocity to the moved component, so code that asks the component for its
	// velocity sees the same value.
	ProjectileMovement->UpdateComponentVelocity();
}

void ABall::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	// With the flag clear, the projectile component alone decides the speed, including the pull of
	// gravity after the first contact.
	if (!bIsAccelerating || ProjectileMovement == nullptr)
	{
		return;
	}
	AccelerationTimeRemaining -= DeltaSeconds;
	const FVector Direction =
		ProjectileMovement->Velocity.SizeSquared() < 1e-8 ? FVector::ZeroVector : ProjectileMovement->Velocity.GetSafeNormal();
	// A duration of 0 or less has nothing to spread the change over: the target speed applies at once.
	if (AccelerationTimeRemaining <= 0.0f || !(TotalAccelerationDuration > 0.0f))
	{
		bIsAccelerating = false;
		ProjectileMovement->Velocity = Direction * TargetSpeed;
	}
	else
	{
		const float Speed = (TotalAccelerationDuration - AccelerationTimeRemaining) / TotalAccelerationDuration *
				(TargetSpeed - ProjectileMovement->InitialSpeed) +
			ProjectileMovement->InitialSpeed;
		ProjectileMovement->Velocity = Direction * Speed;
	}
	ProjectileMovement->UpdateComponentVelocity();
}

void ABall::NotifyHit(UPrimitiveComponent* MyComp, AActor* Other, UPrimitiveComponent* OtherComp, bool bSelfMoved, FVector HitLocation,
	FVector HitNormal, FVector NormalImpulse, const FHitResult& Hit)
{
	Super::NotifyHit(MyComp, Other, OtherComp, bSelfMoved, HitLocation, HitNormal, NormalImpulse, Hit);
	if (IsValid(Other) && Other->Implements<UPlayerInterface>())
	{
		// A struck player is reported to that player's own zone, together with the ball's
		// velocity.
		ReportHitToZone(MinigameZoneOf(Other), Other, ProjectileMovement->Velocity);
	}
	if (IsValid(Other) && Other->Implements<UActivatable>())
	{
		// An activatable object has no zone of its own here, so the first local player's zone is
		// told, with a zero velocity. An actor that implements both interfaces causes both
		// reports.
		ReportHitToZone(MinigameZoneOf(UGameplayStatics::GetPlayerPawn(this, 0)), Other, FVector::ZeroVector);
	}
	if (!bFirstContact)
	{
		// Set once and not cleared here, so later bounces neither move FirstContactLocation nor
		// restart the destroy timer.
		bFirstContact = true;
		FirstContactLocation = GetActorLocation();
		ProjectileMovement->ProjectileGravityScale = 1.0f;
		GetWorldTimerManager().SetTimer(DestroyTimer, this, &ABall::DestroyAfterContact, LifeAfterFirstContactSeconds, false);
	}
}

void ABall::DestroyAfterContact()
{
	Destroy();
}
