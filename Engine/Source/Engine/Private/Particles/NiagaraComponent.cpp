/*
 * Ages an active effect component on each tick and destroys it once its finite effect has run out.
 */
#include "Particles/NiagaraComponent.h"

#include "Engine/World.h"
#include "Particles/NiagaraSystem.h"

IMPLEMENT_CLASS(UNiagaraComponent);

UNiagaraComponent::UNiagaraComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	PrimaryComponentTick.bStartWithTickEnabled = true;
}

void UNiagaraComponent::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	if (!bActive)
	{
		return;
	}
	Age += DeltaTime;
	// A component with a looping asset, or with none, is not destroyed here however old it gets.
	if (bAutoDestroy && Asset != nullptr && !Asset->bLooping && Age >= Asset->Duration)
	{
		bActive = false;
		DestroyComponent();
	}
}
