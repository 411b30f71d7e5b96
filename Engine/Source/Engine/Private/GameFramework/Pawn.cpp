/*
 * Holds the pawn's side of possession and answers view queries through the controller when there
 * is one. AController::Possess and UnPossess call PossessedBy and UnPossessed, which change the
 * back pointer and the owner together. Destruction calls back into the controller so both sides
 * are cleared.
 */
#include "GameFramework/Pawn.h"

#include "GameFramework/Controller.h"

IMPLEMENT_CLASS(APawn);

APawn::APawn()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.TickGroup = TG_PrePhysics;
}

AController* APawn::GetController() const
{
	return Controller.Get();
}

bool APawn::IsPlayerControlled() const
{
	const AController* Current = GetController();
	return Current != nullptr && Current->IsPlayerController();
}

bool APawn::IsLocallyControlled() const
{
	const AController* Current = GetController();
	return Current != nullptr && Current->IsLocalController();
}

FVector APawn::GetPawnViewLocation() const
{
	return GetActorLocation() + FVector(0.0, 0.0, BaseEyeHeight);
}

// Without a controller this falls back to the actor's rotation, while GetControlRotation falls
// back to zero.
FRotator APawn::GetViewRotation() const
{
	const AController* Current = GetController();
	return Current ? Current->GetControlRotation() : GetActorRotation();
}

FRotator APawn::GetControlRotation() const
{
	const AController* Current = GetController();
	return Current ? Current->GetControlRotation() : FRotator::ZeroRotator;
}

void APawn::GetActorEyesViewPoint(FVector& OutLocation, FRotator& OutRotation) const
{
	OutLocation = GetPawnViewLocation();
	OutRotation = GetViewRotation();
}

void APawn::PossessedBy(AController* NewController)
{
	Controller = NewController;
	SetOwner(NewController);
}

void APawn::UnPossessed()
{
	Controller.Reset();
	SetOwner(nullptr);
}

void APawn::Destroyed()
{
	// Going through the controller clears its pointer too; calling UnPossessed here would leave it
	// set.
	if (AController* Current = GetController())
	{
		Current->UnPossess();
	}
	Super::Destroyed();
}
