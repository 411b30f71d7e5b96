/*
 * Moves one scene component on behalf of an actor. Registration can pick the owner's root when no
 * target is set, and MoveUpdatedComponent then shifts the target by a delta. Velocity is a
 * separate copy until UpdateComponentVelocity writes it to the component.
 */
#include "GameFramework/MovementComponent.h"

#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

IMPLEMENT_ABSTRACT_CLASS(UMovementComponent);

UMovementComponent::UMovementComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	PrimaryComponentTick.TickGroup = TG_PrePhysics;
}

void UMovementComponent::OnRegister()
{
	Super::OnRegister();
	if (bAutoRegisterUpdatedComponent && UpdatedComponent == nullptr && GetOwner() != nullptr)
	{
		SetUpdatedComponent(GetOwner()->GetRootComponent());
	}
}

void UMovementComponent::SetUpdatedComponent(USceneComponent* NewUpdatedComponent)
{
	UpdatedComponent = NewUpdatedComponent;
	// Null when the new target is not a primitive, while UpdatedComponent is still set.
	UpdatedPrimitive = Cast<UPrimitiveComponent>(NewUpdatedComponent);
}

void UMovementComponent::UpdateComponentVelocity()
{
	if (UpdatedComponent != nullptr)
	{
		UpdatedComponent->ComponentVelocity = Velocity;
	}
}

void UMovementComponent::StopMovementImmediately()
{
	Velocity = FVector::ZeroVector;
	UpdateComponentVelocity();
}

bool UMovementComponent::MoveUpdatedComponent(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit,
	ETeleportType Teleport)
{
	// Cleared before the validity check so a failed call leaves no stale hit.
	if (OutHit != nullptr)
	{
		*OutHit = FHitResult();
	}
	if (!IsValid(UpdatedComponent))
	{
		return false;
	}
	const FVector Before = UpdatedComponent->GetComponentLocation();
	UpdatedComponent->SetWorldLocationAndRotation(Before + Delta, NewRotation, bSweep, OutHit, Teleport);
	// A zero Delta counts as success, so a pure rotation returns true; a non-zero move blocked at
	// its start returns false.
	return !(UpdatedComponent->GetComponentLocation() == Before) || Delta.IsZero();
}
