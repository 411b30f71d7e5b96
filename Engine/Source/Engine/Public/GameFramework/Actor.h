// Base of everything placed in a world: owns its components (a root scene component gives it a transform),
// ticks in a tick group, begins and ends play, and is destroyed through Destroy. Spawned by UWorld; game thread
// only.
//
// Life of an actor:
//   spawn: constructor (CreateDefaultSubobject makes components) -> root placed at the spawn transform ->
//     components registered (OnRegister) -> [deferred spawns stop here until FinishSpawning] ->
//     OnConstruction(Transform) -> PreInitializeComponents -> InitializeComponent of components that want it ->
//     PostInitializeComponents -> BeginPlay (when the world has begun play; components' BeginPlay from the base
//     BeginPlay), from then on Tick.
//   Destroy(): Destroyed() (base: EndPlay(Destroyed) via RouteEndPlay, then OnDestroyed) -> EndPlay if the
//     override skipped it -> components unregistered -> IsValid(actor) false from the moment Destroy returns ->
//     at the end of the frame the world frees it (BeginDestroy, then the object goes).
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "Engine/TimerHandle.h"

#include <string>
#include <vector>

class APawn;
class AController;
class FTimerManager;
class UActorComponent;
class UGameInstance;
class UPrimitiveComponent;
class USceneComponent;
class UWorld;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FActorBeginOverlapSignature, AActor*, OverlappedActor, AActor*, OtherActor);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FActorEndOverlapSignature, AActor*, OverlappedActor, AActor*, OtherActor);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FActorHitSignature, AActor*, SelfActor, AActor*, OtherActor, FVector, NormalImpulse,
	const FHitResult&, Hit);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FActorDestroyedSignature, AActor*, DestroyedActor);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FActorEndPlaySignature, AActor*, Actor, EEndPlayReason::Type, EndPlayReason);

class AActor : public UObject
{
	GENERATED_CLASS(AActor, UObject)

public:
	AActor();
	virtual ~AActor() override;

	// Tick settings: set bCanEverTick (and the group/interval) in the constructor.
	FActorTickFunction PrimaryActorTick;
	ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingMethod = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
	std::vector<std::string> Tags;

	FActorBeginOverlapSignature OnActorBeginOverlap;
	FActorEndOverlapSignature OnActorEndOverlap;
	FActorHitSignature OnActorHit;
	FActorDestroyedSignature OnDestroyed;
	FActorEndPlaySignature OnEndPlay;

	// ---- Life cycle (override points) ----
	virtual void OnConstruction(const FTransform& Transform) {}
	virtual void PreInitializeComponents() {}
	virtual void PostInitializeComponents() {}
	// Base: enables the tick as configured and begins play of the components. Call it from overrides.
	virtual void BeginPlay();
	// Base: ends play of the components and broadcasts OnEndPlay. Call it from overrides.
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason);
	virtual void Tick(float DeltaSeconds) {}
	// Base: RouteEndPlay(Destroyed), then OnDestroyed.
	virtual void Destroyed();
	// Moves the actor for an origin shift; the base moves the root component (when it has no parent) and
	// tells every component. Overrides call the base.
	virtual void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift);

	// Begin/end overlap and hit notifications (base: nothing; the delegates are broadcast by the caller).
	virtual void NotifyActorBeginOverlap(AActor* OtherActor) {}
	virtual void NotifyActorEndOverlap(AActor* OtherActor) {}
	virtual void NotifyHit(UPrimitiveComponent* MyComp, AActor* Other, UPrimitiveComponent* OtherComp, bool bSelfMoved, FVector HitLocation,
		FVector HitNormal, FVector NormalImpulse, const FHitResult& Hit)
	{
	}

	// Second half of a deferred spawn; returns false when the actor is gone or was finished already.
	bool FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform = false);
	// Ends play once; later calls do nothing.
	void RouteEndPlay(const EEndPlayReason::Type EndPlayReason);
	void DispatchBeginPlay();

	// ---- Destruction ----
	bool Destroy(bool bNetForce = false, bool bShouldModifyLevel = true);
	bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }
	bool HasActorBegunPlay() const { return bActorHasBegunPlay; }
	bool IsActorInitialized() const { return bActorInitialized; }
	bool IsActorFinishedSpawning() const { return bFinishedSpawning; }
	// Destroys the actor after Seconds of game time; 0 cancels.
	void SetLifeSpan(float InLifespan);
	float GetLifeSpan() const;

	// ---- World ----
	virtual UWorld* GetWorld() const override;
	UGameInstance* GetGameInstance() const;
	template <class T>
	T* GetGameInstance() const
	{
		return Cast<T>(GetGameInstance());
	}
	FTimerManager& GetWorldTimerManager() const;

	AActor* GetOwner() const { return Owner; }
	template <class T>
	T* GetOwner() const
	{
		return Cast<T>(Owner);
	}
	void SetOwner(AActor* NewOwner) { Owner = NewOwner; }
	APawn* GetInstigator() const { return Instigator; }
	AController* GetInstigatorController() const;
	void SetInstigator(APawn* InInstigator) { Instigator = InInstigator; }

	bool ActorHasTag(const std::string& Tag) const;

	// ---- Tick ----
	void SetActorTickEnabled(bool bEnabled);
	bool IsActorTickEnabled() const;
	void SetActorTickInterval(float TickInterval);
	float GetActorTickInterval() const { return PrimaryActorTick.TickInterval; }
	// Called by the world's tick group; calls Tick unless the actor is being destroyed.
	virtual void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction);

	// ---- Components ----
	// Components are made in the constructor with CreateDefaultSubobject<T>("Name") (or NewObject<T>(Actor)):
	// a component whose outer is an actor belongs to it. When construction sets no root, the first scene
	// component without an attach parent becomes the root at spawn.
	bool SetRootComponent(USceneComponent* NewRootComponent);
	USceneComponent* GetRootComponent() const { return RootComponent; }
	USceneComponent* K2_GetRootComponent() const { return RootComponent; }

	// Components owned by this actor in creation order.
	const std::vector<UActorComponent*>& GetComponents() const { return OwnedComponents; }
	template <class T>
	void GetComponents(std::vector<T*>& OutComponents) const
	{
		OutComponents.clear();
		for (UActorComponent* Component : OwnedComponents)
		{
			if (T* Typed = Cast<T>(Component))
			{
				OutComponents.push_back(Typed);
			}
		}
	}
	UActorComponent* FindComponentByClass(UClass* ComponentClass) const;
	template <class T>
	T* FindComponentByClass() const
	{
		return static_cast<T*>(FindComponentByClass(T::StaticClass()));
	}
	template <class T>
	T* GetComponentByClass() const
	{
		return FindComponentByClass<T>();
	}
	// Called by UActorComponent when it is created with this actor as owner or destroyed.
	void AddOwnedComponent(UActorComponent* Component);
	void RemoveOwnedComponent(UActorComponent* Component);
	void RegisterAllComponents();
	void UnregisterAllComponents();

	// ---- Transform (through the root component; neutral values without one) ----
	FVector GetActorLocation() const;
	FRotator GetActorRotation() const;
	FQuat GetActorQuat() const;
	FVector GetActorScale3D() const;
	FTransform GetActorTransform() const;
	FVector GetActorForwardVector() const;
	FVector GetActorRightVector() const;
	FVector GetActorUpVector() const;
	FVector GetVelocity() const;
	float GetDistanceTo(const AActor* OtherActor) const;
	// Origin and half extent of the union of the registered primitives' bounds.
	void GetActorBounds(bool bOnlyCollidingComponents, FVector& OutOrigin, FVector& OutBoxExtent,
		bool bIncludeFromChildActors = false) const;

	// With bSweep the root stops short of the first blocking shape (when the root is a shape component; other
	// roots move as if teleported) and the hit is reported to this actor (NotifyHit, OnActorHit).
	bool SetActorLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	bool SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport = ETeleportType::None);
	bool SetActorRotation(const FQuat& NewRotation, ETeleportType Teleport = ETeleportType::None);
	bool SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	bool SetActorTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetActorScale3D(const FVector& NewScale3D);
	void SetActorRelativeLocation(const FVector& NewRelativeLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetActorRelativeRotation(const FRotator& NewRelativeRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddActorWorldOffset(const FVector& DeltaLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddActorWorldRotation(const FRotator& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddActorLocalOffset(const FVector& DeltaLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddActorLocalRotation(const FRotator& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);

	// Attaches this actor's root to another actor's root (or the given component).
	bool AttachToActor(AActor* ParentActor, const FAttachmentTransformRules& AttachmentRules, const std::string& SocketName = "");
	bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules, const std::string& SocketName = "");
	void DetachFromActor(const FDetachmentTransformRules& DetachmentRules);
	AActor* GetAttachParentActor() const;

	// ---- Visibility and collision ----
	void SetActorHiddenInGame(bool bNewHidden);
	bool IsHidden() const { return bHidden; }
	void SetActorEnableCollision(bool bNewActorEnableCollision);
	bool GetActorEnableCollision() const { return bActorEnableCollision; }

	// ---- Overlaps (current state, updated once per frame by the world) ----
	void GetOverlappingActors(std::vector<AActor*>& OverlappingActors, UClass* ClassFilter = nullptr) const;
	bool IsOverlappingActor(const AActor* Other) const;

	// World bookkeeping.
	void SetSpawnOrder(uint64 InOrder) { SpawnOrder = InOrder; }
	uint64 GetSpawnOrder() const { return SpawnOrder; }
	void PostSpawnInitialize(const FTransform& SpawnTransform, AActor* InOwner, APawn* InInstigator, bool bDeferConstruction);
	// Would the root shape, placed at Transform, start inside a blocking shape of the world?
	bool WouldBlockAt(const FTransform& Transform) const;
	virtual void BeginDestroy() override;

protected:
	USceneComponent* RootComponent = nullptr;

private:
	friend class UWorld;

	void InitializeComponents();
	void PostActorConstruction();
	void LifeSpanExpired();

	AActor* Owner = nullptr;
	APawn* Instigator = nullptr;
	std::vector<UActorComponent*> OwnedComponents;
	uint64 SpawnOrder = 0;
	FTimerHandle LifeSpanTimer;
	float InitialLifeSpan = 0.0f;
	bool bHidden = false;
	bool bActorEnableCollision = true;
	bool bActorIsBeingDestroyed = false;
	bool bActorHasBegunPlay = false;
	bool bActorInitialized = false;
	bool bFinishedSpawning = false;
	bool bHasRoutedEndPlay = false;
	bool bActorSeamlessTraveled = false;
};
