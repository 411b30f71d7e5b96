/*
 * Builds a gate of two pillars and a banner around an overlap box, and announces two separate
 * events. Walking through the box broadcasts a crossing, while a call to ActivateGameObject
 * broadcasts an activation; neither triggers the other. Both are left to listeners to act on.
 */
#include "GameObjects/GO_Checkpoint.h"

#include "Components/BoxComponent.h"
#include "Components/StaticMeshComponent.h"
#include "GameFramework/Character.h"
#include "GameFramework/PlayerController.h"

IMPLEMENT_CLASS(AGO_Checkpoint);

AGO_Checkpoint::AGO_Checkpoint()
{
	RootSceneComponent = CreateDefaultSubobject<USceneComponent>("RootSceneComponent");
	RootSceneComponent->SetMobility(EComponentMobility::Movable);
	RootComponent = RootSceneComponent;
	LeftPillar = CreateDefaultSubobject<UStaticMeshComponent>("LeftPillarMesh");
	LeftPillar->SetupAttachment(RootSceneComponent);
	RightPillar = CreateDefaultSubobject<UStaticMeshComponent>("RightPillarMesh");
	RightPillar->SetupAttachment(RootSceneComponent);
	Banner = CreateDefaultSubobject<UStaticMeshComponent>("BannerMesh");
	Banner->SetupAttachment(RootSceneComponent);
	BoxComponent = CreateDefaultSubobject<UBoxComponent>("BoxComponent");
	BoxComponent->SetupAttachment(RootSceneComponent);
	BoxComponent->InitBoxExtent(FVector(100.0, 100.0, 100.0));
	BoxComponent->SetCollisionProfileName("OverlapAllDynamic", false);
	BoxComponent->SetGenerateOverlapEvents(true);
}

void AGO_Checkpoint::OnConstruction(const FTransform& Transform)
{
	Super::OnConstruction(Transform);
	// An unset mesh property leaves the component's current mesh in place; both pillars share one
	// asset.
	if (PillarMesh != nullptr)
	{
		LeftPillar->SetStaticMesh(PillarMesh);
		RightPillar->SetStaticMesh(PillarMesh);
	}
	if (BannerMesh != nullptr)
	{
		Banner->SetStaticMesh(BannerMesh);
	}
}

void AGO_Checkpoint::NotifyActorBeginOverlap(AActor* OtherActor)
{
	// Only OnCheckpointCrossed reports a crossing; nothing else happens on overlap.
	const ACharacter* Character = Cast<ACharacter>(OtherActor);
	// Characters without a controller or driven by something other than a player controller do not
	// count. Nothing remembers a crossing, so leaving and entering again broadcasts again.
	if (Character != nullptr && Cast<APlayerController>(Character->GetController()) != nullptr)
	{
		OnCheckpointCrossed.Broadcast(bIsFinalCheckpoint);
	}
}

void AGO_Checkpoint::ActivateGameObject(const FGameObjectState& NewState)
{
	// The base class goes first, so listeners already find the new state stored.
	Super::ActivateGameObject(NewState);
	OnCheckpointActivated.Broadcast(this);
}
