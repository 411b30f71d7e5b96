/*
 * Gives a character an instance in the ATroupeWorld and keeps it in step with the actor. BeginPlay
 * allocates the instance, Tick copies the root component's transform to it and EndPlay destroys
 * it. Handle links the two.
 */
#include "Character_Troupe.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"

IMPLEMENT_CLASS(ACharacter_Troupe);

ACharacter_Troupe::ACharacter_Troupe()
{
	PrimaryActorTick.bCanEverTick = true;
}

void ACharacter_Troupe::CreateTroupeInstance(bool bGate)
{
	// Runs before any early return, so a false gate acts as a plain destroy and a repeated call
	// does not leave two instances.
	DestroyTroupeInstance();
	UWorld* World = GetWorld();
	if (!bGate || World == nullptr || !World->IsGameWorld())
	{
		return;
	}
	ATroupeWorld* Troupe = ATroupeWorld::Get(World, true);
	if (Troupe == nullptr || RenderParams == nullptr)
	{
		return;
	}
	const FTransform Transform = GetRootComponent() ? GetRootComponent()->GetComponentTransform() : GetActorTransform();
	Handle = Troupe->AllocateInstance(Transform, Troupe->FindOrAddRenderDesc(RenderParams->Data));
}

void ACharacter_Troupe::DestroyTroupeInstance()
{
	if (ATroupeWorld* Troupe = ATroupeWorld::Get(GetWorld(), false))
	{
		Troupe->DestroyInstance(Handle);
		// Cleared so that later ticks do not use the destroyed instance.
		Handle = FTroupeInstanceHandle();
	}
}

void ACharacter_Troupe::SetRenderParams(UTroupeRenderParams* Params)
{
	CreateTroupeInstance(Params != nullptr);
}

void ACharacter_Troupe::BeginPlay()
{
	// The instance is created before the parent's BeginPlay runs, so code called from there can
	// already use Handle.
	CreateTroupeInstance(RenderParams != nullptr);
	Super::BeginPlay();
}

void ACharacter_Troupe::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	// Looked up on each tick, so no pointer to the ATroupeWorld is kept.
	ATroupeWorld* Troupe = ATroupeWorld::Get(GetWorld(), false);
	if (Troupe != nullptr && Troupe->IsValidHandle(Handle) && GetRootComponent() != nullptr)
	{
		Troupe->SetInstanceTransform(Handle.InstanceIndex, GetRootComponent()->GetComponentTransform());
	}
}

void ACharacter_Troupe::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	DestroyTroupeInstance();
	Super::EndPlay(EndPlayReason);
}
