/*
 * Builds a movable root with an overlap box around it; the extent of 100 is a half size, so the
 * box measures 200 units along each side before scaling.
 */
#include "GameObjects/CheckpointActivator.h"

#include "Components/BoxComponent.h"

IMPLEMENT_CLASS(ACheckpointActivator);

ACheckpointActivator::ACheckpointActivator()
{
	RootSceneComponent = CreateDefaultSubobject<USceneComponent>("RootSceneComponent");
	RootSceneComponent->SetMobility(EComponentMobility::Movable);
	RootComponent = RootSceneComponent;
	BoxComponent = CreateDefaultSubobject<UBoxComponent>("BoxComponent");
	BoxComponent->SetupAttachment(RootSceneComponent);
	BoxComponent->InitBoxExtent(FVector(100.0, 100.0, 100.0));
	BoxComponent->SetCollisionProfileName("OverlapAllDynamic", false);
	BoxComponent->SetGenerateOverlapEvents(true);
}
