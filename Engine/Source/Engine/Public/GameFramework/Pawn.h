// An actor a controller can possess: the player's body in the world. Its view point is its location raised by
// BaseEyeHeight. Spawned by the client (the player pawn) or game code; game thread only.
#pragma once

#include "GameFramework/Actor.h"

class AController;

class APawn : public AActor
{
	GENERATED_CLASS(APawn, AActor)

public:
	APawn();

	float BaseEyeHeight = 64.0f;

	AController* GetController() const;
	template <class T>
	T* GetController() const
	{
		return Cast<T>(GetController());
	}
	bool IsPlayerControlled() const;
	bool IsLocallyControlled() const;
	bool IsControlled() const { return GetController() != nullptr; }

	virtual FVector GetPawnViewLocation() const;
	virtual FRotator GetViewRotation() const;
	FRotator GetControlRotation() const;
	virtual void GetActorEyesViewPoint(FVector& OutLocation, FRotator& OutRotation) const;

	// Called by AController::Possess / UnPossess.
	virtual void PossessedBy(AController* NewController);
	virtual void UnPossessed();

	virtual void Destroyed() override;

private:
	TWeakObjectPtr<AController> Controller;
};
