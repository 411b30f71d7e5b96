/*
 * Builds a pressure plate from a movable root, a mesh and an overlap box; the box hangs from the
 * mesh rather than the root, so it follows when the plate itself is moved.
 */
#include "GameObjects/PressurePlate.h"

#include "Components/BoxComponent.h"
#include "Components/StaticMeshComponent.h"

IMPLEMENT_CLASS(APressurePlate);

APressurePlate::APressurePlate()
{
	RootSceneComponent = CreateDefaultSubobject<USceneComponent>("RootSceneComponent");
	RootSceneComponent->SetMobility(EComponentMobility::Movable);
	RootComponent = RootSceneComponent;
	PlateMesh = CreateDefaultSubobject<UStaticMeshComponent>("PlateMesh");
	PlateMesh->SetupAttachment(RootSceneComponent);
	BoxComponent = CreateDefaultSubobject<UBoxComponent>("BoxComponent");
	BoxComponent->SetupAttachment(PlateMesh);
	BoxComponent->InitBoxExtent(FVector(100.0, 100.0, 100.0));
	BoxComponent->SetCollisionProfileName("OverlapAllDynamic", false);
	BoxComponent->SetGenerateOverlapEvents(true);
}
