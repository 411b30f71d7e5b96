// Base of components that move another component of their actor (the updated component, by default the root)
// with a velocity, sweeping against blocking shapes. Ticks in the pre-physics group; game thread only.
#pragma once

#include "Components/ActorComponent.h"

class UPrimitiveComponent;
class USceneComponent;

class UMovementComponent : public UActorComponent
{
	GENERATED_CLASS(UMovementComponent, UActorComponent)

public:
	UMovementComponent();

	FVector Velocity = FVector::ZeroVector;
	// When registered without an updated component, the owner's root becomes it.
	bool bAutoRegisterUpdatedComponent = true;
	bool bUpdateOnlyIfRendered = false;

	virtual void SetUpdatedComponent(USceneComponent* NewUpdatedComponent);
	USceneComponent* GetUpdatedComponent() const { return UpdatedComponent; }
	// Writes Velocity into the updated component's ComponentVelocity.
	virtual void UpdateComponentVelocity();
	virtual void StopMovementImmediately();
	virtual float GetMaxSpeed() const { return 0.0f; }

	// Moves the updated component by Delta and turns it to NewRotation; with bSweep it stops at the first
	// blocking shape and fills OutHit. True when it moved (also partly).
	bool MoveUpdatedComponent(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit = nullptr,
		ETeleportType Teleport = ETeleportType::None);

	virtual void OnRegister() override;

protected:
	USceneComponent* UpdatedComponent = nullptr;
	UPrimitiveComponent* UpdatedPrimitive = nullptr;
};
