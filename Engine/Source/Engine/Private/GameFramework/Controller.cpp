/*
 * Links a controller to at most one pawn. Possess and UnPossess set the controller's side first,
 * then have the pawn update its own. Destruction goes through UnPossess, so the pawn is let go.
 */
#include "GameFramework/Controller.h"

#include "GameFramework/Pawn.h"

IMPLEMENT_CLASS(AController);

AController::AController()
{
	PrimaryActorTick.bCanEverTick = false;
}

APawn* AController::GetPawn() const
{
	return Pawn.Get();
}

void AController::Possess(APawn* InPawn)
{
	if (InPawn == nullptr || !IsValid(InPawn) || InPawn == GetPawn())
	{
		return;
	}
	if (GetPawn() != nullptr)
	{
		UnPossess();
	}
	// A pawn held by another controller is released there first, or that controller would still
	// point at it.
	if (AController* Previous = InPawn->GetController())
	{
		Previous->UnPossess();
	}
	Pawn = InPawn;
	ControlRotation = InPawn->GetActorRotation();
	InPawn->PossessedBy(this);
	OnPossess(InPawn);
}

void AController::UnPossess()
{
	// Pawn is cleared before the callbacks, so GetPawn returns null inside them.
	APawn* Current = Pawn.Get();
	Pawn.Reset();
	if (Current != nullptr)
	{
		Current->UnPossessed();
		OnUnPossess();
	}
}

void AController::GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const
{
	if (const APawn* Current = GetPawn())
	{
		Current->GetActorEyesViewPoint(OutLocation, OutRotation);
		OutRotation = ControlRotation;
		return;
	}
	OutLocation = GetActorLocation();
	OutRotation = ControlRotation;
}

void AController::Destroyed()
{
	UnPossess();
	Super::Destroyed();
}
