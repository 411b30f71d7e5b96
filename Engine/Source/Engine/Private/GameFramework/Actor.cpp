#include "GameFramework/Actor.h"

#include "Components/ActorComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/TickRegistration.h"
#include "Engine/World.h"
#include "Engine/WorldOverlaps.h"
#include "EngineLog.h"
#include "GameFramework/Controller.h"
#include "GameFramework/Pawn.h"
#include "Misc/AssertionMacros.h"
#include "TimerManager.h"

#include <algorithm>

IMPLEMENT_CLASS(AActor);

AActor::AActor()
{
	PrimaryActorTick.TickGroup = TG_PrePhysics;
	PrimaryActorTick.bCanEverTick = false;
}

AActor::~AActor() = default;

UWorld* AActor::GetWorld() const
{
	return GetTypedOuter<UWorld>();
}

UGameInstance* AActor::GetGameInstance() const
{
	UWorld* World = GetWorld();
	return World ? World->GetGameInstance() : nullptr;
}

FTimerManager& AActor::GetWorldTimerManager() const
{
	UWorld* World = GetWorld();
	checkf(World != nullptr, "GetWorldTimerManager on an actor without a world");
	return World->GetTimerManager();
}

AController* AActor::GetInstigatorController() const
{
	return Instigator ? Instigator->GetController() : nullptr;
}

bool AActor::ActorHasTag(const std::string& Tag) const
{
	return !Tag.empty() && std::find(Tags.begin(), Tags.end(), Tag) != Tags.end();
}

// ---- Spawning ----

void AActor::PostSpawnInitialize(const FTransform& SpawnTransform, AActor* InOwner, APawn* InInstigator, bool bDeferConstruction)
{
	Owner = InOwner;
	Instigator = InInstigator;
	if (RootComponent == nullptr)
	{
		for (UActorComponent* Component : OwnedComponents)
		{
			USceneComponent* Scene = Cast<USceneComponent>(Component);
			if (Scene != nullptr && Scene->GetAttachParent() == nullptr)
			{
				RootComponent = Scene;
				break;
			}
		}
	}
	if (RootComponent != nullptr)
	{
		RootComponent->SetWorldTransform(SpawnTransform);
	}
	RegisterAllComponents();
	if (!bDeferConstruction && IsValid(this))
	{
		FinishSpawning(SpawnTransform, true);
	}
}

bool AActor::FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform)
{
	if (bFinishedSpawning || !IsValid(this) || bActorIsBeingDestroyed)
	{
		return false;
	}
	bFinishedSpawning = true;
	if (!bIsDefaultTransform && RootComponent != nullptr)
	{
		RootComponent->SetWorldTransform(Transform);
	}
	OnConstruction(RootComponent ? RootComponent->GetComponentTransform() : Transform);
	if (IsValid(this))
	{
		PostActorConstruction();
	}
	return true;
}

void AActor::PostActorConstruction()
{
	PreInitializeComponents();
	InitializeComponents();
	bActorInitialized = true;
	PostInitializeComponents();
	UWorld* World = GetWorld();
	if (IsValid(this) && World != nullptr && World->HasBegunPlay())
	{
		DispatchBeginPlay();
	}
}

void AActor::InitializeComponents()
{
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnedComponents))
	{
		if (IsValid(Component) && Component->IsRegistered() && Component->bWantsInitializeComponent && !Component->HasBeenInitialized())
		{
			Component->InitializeComponent();
		}
	}
}

void AActor::DispatchBeginPlay()
{
	UWorld* World = GetWorld();
	if (bActorHasBegunPlay || bActorIsBeingDestroyed || !bFinishedSpawning || World == nullptr || !World->HasBegunPlay())
	{
		return;
	}
	bActorHasBegunPlay = true;
	bHasRoutedEndPlay = false;
	BeginPlay();
}

void AActor::BeginPlay()
{
	RegisterTickFunction(PrimaryActorTick, GetWorld());
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnedComponents))
	{
		if (!bActorHasBegunPlay || bActorIsBeingDestroyed)
		{
			break;
		}
		if (IsValid(Component) && Component->IsRegistered() && !Component->HasBegunPlay())
		{
			Component->BeginPlay();
		}
	}
	if (InitialLifeSpan > 0.0f)
	{
		SetLifeSpan(InitialLifeSpan);
	}
}

void AActor::RouteEndPlay(const EEndPlayReason::Type EndPlayReason)
{
	if (bHasRoutedEndPlay)
	{
		return;
	}
	bHasRoutedEndPlay = true;
	if (bActorHasBegunPlay)
	{
		EndPlay(EndPlayReason);
	}
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearAllTimersForObject(this);
	}
	LifeSpanTimer.Invalidate();
}

void AActor::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	bActorHasBegunPlay = false;
	UnregisterTickFunction(PrimaryActorTick);
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnedComponents))
	{
		if (IsValid(Component) && Component->HasBegunPlay())
		{
			Component->EndPlay(EndPlayReason);
		}
	}
	OnEndPlay.Broadcast(this, EndPlayReason);
}

void AActor::Destroyed()
{
	RouteEndPlay(EEndPlayReason::Destroyed);
	OnDestroyed.Broadcast(this);
}

bool AActor::Destroy(bool bNetForce, bool bShouldModifyLevel)
{
	if (bActorIsBeingDestroyed)
	{
		return true;
	}
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return false;
	}
	return World->DestroyActor(this, bNetForce, bShouldModifyLevel);
}

void AActor::BeginDestroy()
{
	// Freed without Destroy (its world going, or a direct destroy): leave the world's lists first.
	UWorld* World = GetWorld();
	if (!bActorIsBeingDestroyed && World != nullptr && !World->HasAnyFlags(RF_BeginDestroyed))
	{
		bActorIsBeingDestroyed = true;
		RouteEndPlay(EEndPlayReason::RemovedFromWorld);
		UnregisterAllComponents();
		World->ForgetActor(this);
	}
	else if (World != nullptr && !World->HasAnyFlags(RF_BeginDestroyed))
	{
		World->ForgetActor(this);
	}
	Super::BeginDestroy();
}

void AActor::SetLifeSpan(float InLifespan)
{
	InitialLifeSpan = InLifespan;
	UWorld* World = GetWorld();
	if (World == nullptr || !bActorHasBegunPlay)
	{
		return;
	}
	if (InLifespan > 0.0f)
	{
		World->GetTimerManager().SetTimer(LifeSpanTimer, this, &AActor::LifeSpanExpired, InLifespan, false);
	}
	else
	{
		World->GetTimerManager().ClearTimer(LifeSpanTimer);
	}
}

float AActor::GetLifeSpan() const
{
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return InitialLifeSpan;
	}
	const float Remaining = World->GetTimerManager().GetTimerRemaining(LifeSpanTimer);
	return Remaining >= 0.0f ? Remaining : 0.0f;
}

void AActor::LifeSpanExpired()
{
	Destroy();
}

// ---- Tick ----

void AActor::SetActorTickEnabled(bool bEnabled)
{
	if (!PrimaryActorTick.bCanEverTick && bEnabled)
	{
		return;
	}
	PrimaryActorTick.SetTickFunctionEnable(bEnabled);
}

bool AActor::IsActorTickEnabled() const
{
	return PrimaryActorTick.bCanEverTick && PrimaryActorTick.IsTickFunctionEnabled();
}

void AActor::SetActorTickInterval(float TickInterval)
{
	PrimaryActorTick.UpdateTickIntervalAndCoolDown(TickInterval);
}

void AActor::TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction)
{
	if (!bActorIsBeingDestroyed && IsValid(this))
	{
		Tick(DeltaTime);
	}
}

// ---- Components ----

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
	if (NewRootComponent != nullptr && NewRootComponent->GetOwner() != this)
	{
		UE_LOG(LogEngine, Warning, "SetRootComponent on %s with a component it does not own", GetName());
		return false;
	}
	RootComponent = NewRootComponent;
	return true;
}

UActorComponent* AActor::FindComponentByClass(UClass* ComponentClass) const
{
	for (UActorComponent* Component : OwnedComponents)
	{
		if (Component != nullptr && Component->IsA(ComponentClass))
		{
			return Component;
		}
	}
	return nullptr;
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
	if (Component != nullptr && std::find(OwnedComponents.begin(), OwnedComponents.end(), Component) == OwnedComponents.end())
	{
		OwnedComponents.push_back(Component);
	}
}

void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
	std::erase(OwnedComponents, Component);
	if (RootComponent == Component)
	{
		RootComponent = nullptr;
	}
}

void AActor::RegisterAllComponents()
{
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return;
	}
	// Parents first, so children see their parent's world transform when they register.
	if (RootComponent != nullptr && RootComponent->bAutoRegister && !RootComponent->IsRegistered())
	{
		RootComponent->RegisterComponentWithWorld(World);
	}
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnedComponents))
	{
		if (IsValid(Component) && Component->bAutoRegister && !Component->IsRegistered())
		{
			Component->RegisterComponentWithWorld(World);
		}
	}
}

void AActor::UnregisterAllComponents()
{
	for (auto It = OwnedComponents.rbegin(); It != OwnedComponents.rend(); ++It)
	{
		if (*It != nullptr && (*It)->IsRegistered())
		{
			(*It)->UnregisterComponent();
		}
	}
}

// ---- Transform ----

FVector AActor::GetActorLocation() const
{
	return RootComponent ? RootComponent->GetComponentLocation() : FVector::ZeroVector;
}

FRotator AActor::GetActorRotation() const
{
	return RootComponent ? RootComponent->GetComponentRotation() : FRotator::ZeroRotator;
}

FQuat AActor::GetActorQuat() const
{
	return RootComponent ? RootComponent->GetComponentQuat() : FQuat::Identity;
}

FVector AActor::GetActorScale3D() const
{
	return RootComponent ? RootComponent->GetComponentScale() : FVector::OneVector;
}

FTransform AActor::GetActorTransform() const
{
	return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity;
}

FVector AActor::GetActorForwardVector() const
{
	return RootComponent ? RootComponent->GetForwardVector() : FVector(1.0, 0.0, 0.0);
}

FVector AActor::GetActorRightVector() const
{
	return RootComponent ? RootComponent->GetRightVector() : FVector(0.0, 1.0, 0.0);
}

FVector AActor::GetActorUpVector() const
{
	return RootComponent ? RootComponent->GetUpVector() : FVector(0.0, 0.0, 1.0);
}

FVector AActor::GetVelocity() const
{
	return RootComponent ? RootComponent->GetComponentVelocity() : FVector::ZeroVector;
}

float AActor::GetDistanceTo(const AActor* OtherActor) const
{
	return OtherActor ? static_cast<float>((GetActorLocation() - OtherActor->GetActorLocation()).Size()) : 0.0f;
}

void AActor::GetActorBounds(bool bOnlyCollidingComponents, FVector& OutOrigin, FVector& OutBoxExtent, bool bIncludeFromChildActors) const
{
	FBox Box;
	for (UActorComponent* Component : OwnedComponents)
	{
		const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component);
		if (Primitive != nullptr && Primitive->IsRegistered() && (!bOnlyCollidingComponents || Primitive->IsCollisionEnabled()))
		{
			Box += Primitive->Bounds.GetBox();
		}
	}
	if (Box.IsValid)
	{
		Box.GetCenterAndExtents(OutOrigin, OutBoxExtent);
	}
	else
	{
		OutOrigin = FVector::ZeroVector;
		OutBoxExtent = FVector::ZeroVector;
	}
}

bool AActor::SetActorLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent == nullptr)
	{
		if (OutSweepHitResult)
		{
			*OutSweepHitResult = FHitResult();
		}
		return false;
	}
	FHitResult Hit;
	RootComponent->SetWorldLocation(NewLocation, bSweep, &Hit, Teleport);
	if (OutSweepHitResult)
	{
		*OutSweepHitResult = Hit;
	}
	return !Hit.bBlockingHit;
}

bool AActor::SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	RootComponent->SetWorldRotation(NewRotation, false, nullptr, Teleport);
	return true;
}

bool AActor::SetActorRotation(const FQuat& NewRotation, ETeleportType Teleport)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	RootComponent->SetWorldRotation(NewRotation, false, nullptr, Teleport);
	return true;
}

bool AActor::SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	FHitResult Hit;
	RootComponent->SetWorldLocationAndRotation(NewLocation, NewRotation, bSweep, &Hit, Teleport);
	if (OutSweepHitResult)
	{
		*OutSweepHitResult = Hit;
	}
	return !Hit.bBlockingHit;
}

bool AActor::SetActorTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	FHitResult Hit;
	RootComponent->SetWorldTransform(NewTransform, bSweep, &Hit, Teleport);
	if (OutSweepHitResult)
	{
		*OutSweepHitResult = Hit;
	}
	return !Hit.bBlockingHit;
}

void AActor::SetActorScale3D(const FVector& NewScale3D)
{
	if (RootComponent)
	{
		RootComponent->SetWorldScale3D(NewScale3D);
	}
}

void AActor::SetActorRelativeLocation(const FVector& NewRelativeLocation, bool bSweep, FHitResult* OutSweepHitResult,
	ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->SetRelativeLocation(NewRelativeLocation, bSweep, OutSweepHitResult, Teleport);
	}
}

void AActor::SetActorRelativeRotation(const FRotator& NewRelativeRotation, bool bSweep, FHitResult* OutSweepHitResult,
	ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->SetRelativeRotation(NewRelativeRotation, bSweep, OutSweepHitResult, Teleport);
	}
}

void AActor::AddActorWorldOffset(const FVector& DeltaLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->AddWorldOffset(DeltaLocation, bSweep, OutSweepHitResult, Teleport);
	}
	else if (OutSweepHitResult)
	{
		*OutSweepHitResult = FHitResult();
	}
}

void AActor::AddActorWorldRotation(const FRotator& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->AddWorldRotation(DeltaRotation, bSweep, OutSweepHitResult, Teleport);
	}
}

void AActor::AddActorLocalOffset(const FVector& DeltaLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->AddLocalOffset(DeltaLocation, bSweep, OutSweepHitResult, Teleport);
	}
}

void AActor::AddActorLocalRotation(const FRotator& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (RootComponent)
	{
		RootComponent->AddLocalRotation(DeltaRotation, bSweep, OutSweepHitResult, Teleport);
	}
}

void AActor::ApplyWorldOffset(const FVector& InOffset, bool bWorldShift)
{
	if (RootComponent != nullptr && RootComponent->GetAttachParent() == nullptr)
	{
		RootComponent->ApplyWorldOffset(InOffset, bWorldShift);
	}
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnedComponents))
	{
		if (Component != RootComponent && IsValid(Component))
		{
			Component->ApplyWorldOffset(InOffset, bWorldShift);
		}
	}
}

bool AActor::AttachToActor(AActor* ParentActor, const FAttachmentTransformRules& AttachmentRules, const std::string& SocketName)
{
	if (ParentActor == nullptr || ParentActor == this || RootComponent == nullptr || ParentActor->GetRootComponent() == nullptr)
	{
		return false;
	}
	return RootComponent->AttachToComponent(ParentActor->GetRootComponent(), AttachmentRules, SocketName);
}

bool AActor::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules, const std::string& SocketName)
{
	if (RootComponent == nullptr || Parent == nullptr)
	{
		return false;
	}
	return RootComponent->AttachToComponent(Parent, AttachmentRules, SocketName);
}

void AActor::DetachFromActor(const FDetachmentTransformRules& DetachmentRules)
{
	if (RootComponent != nullptr && RootComponent->GetAttachParent() != nullptr)
	{
		RootComponent->DetachFromComponent(DetachmentRules);
	}
}

AActor* AActor::GetAttachParentActor() const
{
	if (RootComponent != nullptr && RootComponent->GetAttachParent() != nullptr)
	{
		return RootComponent->GetAttachParent()->GetOwner();
	}
	return nullptr;
}

// ---- Visibility and collision ----

void AActor::SetActorHiddenInGame(bool bNewHidden)
{
	if (bHidden == bNewHidden)
	{
		return;
	}
	bHidden = bNewHidden;
	for (UActorComponent* Component : OwnedComponents)
	{
		if (USceneComponent* Scene = Cast<USceneComponent>(Component))
		{
			Scene->OnHiddenInGameChanged();
		}
	}
}

void AActor::SetActorEnableCollision(bool bNewActorEnableCollision)
{
	bActorEnableCollision = bNewActorEnableCollision;
}

void AActor::GetOverlappingActors(std::vector<AActor*>& OverlappingActors, UClass* ClassFilter) const
{
	OverlappingActors.clear();
	for (UActorComponent* Component : OwnedComponents)
	{
		const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component);
		if (Primitive == nullptr)
		{
			continue;
		}
		std::vector<AActor*> FromComponent;
		Primitive->GetOverlappingActors(FromComponent, ClassFilter);
		for (AActor* Other : FromComponent)
		{
			if (Other != this && std::find(OverlappingActors.begin(), OverlappingActors.end(), Other) == OverlappingActors.end())
			{
				OverlappingActors.push_back(Other);
			}
		}
	}
}

bool AActor::IsOverlappingActor(const AActor* Other) const
{
	for (UActorComponent* Component : OwnedComponents)
	{
		const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component);
		if (Primitive != nullptr && Primitive->IsOverlappingActor(Other))
		{
			return true;
		}
	}
	return false;
}

bool AActor::WouldBlockAt(const FTransform& Transform) const
{
	const UPrimitiveComponent* Root = Cast<UPrimitiveComponent>(RootComponent);
	UWorld* World = GetWorld();
	FCollisionShape Shape;
	if (Root == nullptr || World == nullptr || !Root->IsQueryCollisionEnabled() || !Root->GetCollisionShape(Shape))
	{
		return false;
	}
	FTransform Placed = Transform;
	Placed.SetScale3D(Root->GetRelativeScale3D());
	for (UPrimitiveComponent* Other : World->GetOverlaps().GetComponents())
	{
		FCollisionShape OtherShape;
		if (!IsValid(Other) || Other->GetOwner() == this || !Other->IsQueryCollisionEnabled() || !Other->GetCollisionShape(OtherShape))
		{
			continue;
		}
		const bool bBlocks = Root->GetCollisionResponseToChannel(Other->GetCollisionObjectType()) == ECR_Block &&
			Other->GetCollisionResponseToChannel(Root->GetCollisionObjectType()) == ECR_Block;
		if (bBlocks && CollisionShapes::Overlap(Shape, Placed, OtherShape, Other->GetComponentTransform()))
		{
			return true;
		}
	}
	return false;
}
