// Base of the actors that control a pawn: possession and the control rotation. Spawned into a world by the
// client (the player controller) or game code; game thread only.
#pragma once

#include "GameFramework/Actor.h"

class APawn;

class AController : public AActor
{
	GENERATED_CLASS(AController, AActor)

public:
	AController();

	// Unpossesses the current pawn (and the new pawn's old controller), then possesses InPawn.
	virtual void Possess(APawn* InPawn);
	virtual void UnPossess();
	APawn* GetPawn() const;
	template <class T>
	T* GetPawn() const
	{
		return Cast<T>(GetPawn());
	}

	FRotator GetControlRotation() const { return ControlRotation; }
	virtual void SetControlRotation(const FRotator& NewRotation) { ControlRotation = NewRotation; }

	// Where this controller looks from: the pawn's eyes with the control rotation; the controller's own
	// location without a pawn.
	virtual void GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const;
	virtual bool IsLocalController() const { return true; }
	bool IsPlayerController() const { return bIsPlayerController; }
	bool IsLocalPlayerController() const { return bIsPlayerController && IsLocalController(); }

	virtual void Destroyed() override;

protected:
	virtual void OnPossess(APawn* InPawn) {}
	virtual void OnUnPossess() {}

	bool bIsPlayerController = false;

private:
	TWeakObjectPtr<APawn> Pawn;
	FRotator ControlRotation = FRotator::ZeroRotator;
};
