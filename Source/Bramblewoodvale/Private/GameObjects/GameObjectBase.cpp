/*
 * Remembers where an object started and the state it last received; activation only stores the
 * state, so SetGameObjectState can also be called alone to change it without a subclass's
 * activation effects.
 */
#include "GameObjects/GameObjectBase.h"

#include "Components/SceneComponent.h"

IMPLEMENT_CLASS(AGameObjectBase);

AGameObjectBase::AGameObjectBase()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AGameObjectBase::BeginPlay()
{
	Super::BeginPlay();
	OriginalLocation = GetRootComponent() != nullptr ? GetActorLocation() : FVector::ZeroVector;
}

void AGameObjectBase::ActivateGameObject(const FGameObjectState& NewState)
{
	SetGameObjectState(NewState);
}

void AGameObjectBase::SetGameObjectState(const FGameObjectState& NewState)
{
	State.Version = NewState.Version;
	State.bIsActive = NewState.bIsActive;
}
