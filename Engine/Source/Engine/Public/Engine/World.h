// A world: its actors in spawn order, its subsystems, clocks, timers, overlaps, origin and the per-frame tick.
// Created by the client (or a test) through CreateWorld and ticked by the engine loop. Game thread only.
//
// UWorld::Tick(TickType, DeltaSeconds) runs, in this order:
//   1. a requested origin shift (RequestNewWorldOrigin) is applied;
//   2. the clocks advance: real time by DeltaSeconds, game time by DeltaSeconds x time dilation unless paused;
//   3. FWorldDelegates::OnWorldTickStart;
//   4. FWorldDelegates::OnWorldPreActorTick;
//   5. the tick groups TG_PrePhysics .. TG_LastDemotable, one after another; in each group the actors in spawn
//      order, each followed by its own components of that group (creation order), then the components that
//      have no owner; actors and components spawned during a group start ticking next frame;
//   6. the tickable world subsystems (creation order);
//   7. the timer manager (game time);
//   8. overlap updates of the shape components (begin/end overlap events);
//   9. FWorldDelegates::OnWorldPostActorTick;
//  10. end-of-frame updates: FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates, then every component marked
//      dirty sends its render state, transform or dynamic data;
//  11. FWorldDelegates::OnWorldTickEnd;
//  12. actors and components destroyed during the frame are freed.
// While paused (or with LEVELTICK_PauseTick) only tick functions with bTickEvenWhenPaused and subsystems that
// tick when paused run in step 5/6, and timers stand still. LEVELTICK_TimeOnly runs steps 1-4 and 9-12.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/ActorSpawnParameters.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "Engine/WorldDelegates.h"
#include "Engine/WorldType.h"
#include "Subsystems/SubsystemCollection.h"
#include "Subsystems/WorldSubsystem.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AActor;
class APawn;
class APlayerController;
class FSceneInterface;
class FTimerManager;
class FWorldOverlaps;
class UActorComponent;
class UGameInstance;
class UPrimitiveComponent;

class UWorld : public UObject
{
	GENERATED_CLASS(UWorld, UObject)

public:
	UWorld();
	virtual ~UWorld() override;

	// Makes a world and initialises it: OnPostWorldCreation, world subsystems (Initialize in creation order,
	// then PostInitialize), OnPostWorldInitialization. A Game or PIE world with a game instance becomes that
	// game instance's world. OnlySubsystemClasses restricts the subsystems (tests).
	static UWorld* CreateWorld(EWorldType::Type InWorldType, UGameInstance* InGameInstance = nullptr,
		const std::string& WorldName = "World", std::optional<std::vector<UClass*>> OnlySubsystemClasses = std::nullopt);

	// Subsystems' OnWorldBeginPlay, then BeginPlay of every actor spawned so far (spawn order), then
	// OnWorldBeginPlay of the delegates. Actors spawned later begin play as soon as they finish spawning.
	void BeginPlay();
	bool HasBegunPlay() const { return bBegunPlay; }

	// Ends play of every actor (reverse spawn order) with Reason, broadcasts OnWorldCleanup, deinitialises the
	// world subsystems (reverse creation order), detaches from the game instance and frees every actor and the
	// world itself. The pointer is dangling afterwards.
	void DestroyWorld(EEndPlayReason::Type Reason = EEndPlayReason::Quit);
	// Steps of DestroyWorld for the client's ordered exit: play ends and subsystems go, objects stay.
	void CleanupWorld(EEndPlayReason::Type Reason = EEndPlayReason::Quit);
	bool IsCleanedUp() const { return bCleanedUp; }

	void Tick(ELevelTick TickType, float DeltaSeconds);
	bool IsInTick() const { return bInTick; }

	// Clocks. Game time follows dilation and stops while paused; unpaused time follows dilation only; real
	// time is the sum of the undilated deltas.
	double GetTimeSeconds() const { return TimeSeconds; }
	double GetUnpausedTimeSeconds() const { return UnpausedTimeSeconds; }
	double GetRealTimeSeconds() const { return RealTimeSeconds; }
	double GetAudioTimeSeconds() const { return TimeSeconds; }
	// The dilated delta of the current (or last) tick; not zeroed while paused (game time stands still instead).
	float GetDeltaSeconds() const { return DeltaTimeSeconds; }
	// World ticks run so far (the current one included while ticking).
	uint64 GetFrameCount() const { return FrameCount; }

	bool IsPaused() const { return bPaused; }
	void SetPaused(bool bInPaused) { bPaused = bInPaused; }
	// Clamped to [0.0001, 20].
	void SetTimeDilation(float InTimeDilation);
	float GetTimeDilation() const { return TimeDilation; }

	FTimerManager& GetTimerManager() const { return *TimerManager; }

	EWorldType::Type WorldType = EWorldType::None;
	bool IsGameWorld() const;
	bool IsPlayInEditor() const { return WorldType == EWorldType::PIE; }
	bool IsEditorWorld() const;
	bool IsPreviewWorld() const { return WorldType == EWorldType::EditorPreview || WorldType == EWorldType::GamePreview; }

	UGameInstance* GetGameInstance() const { return OwningGameInstance; }
	template <typename T>
	T* GetGameInstance() const
	{
		return Cast<T>(GetGameInstance());
	}
	// The first player controller spawned in this world that still lives; null when none.
	APlayerController* GetFirstPlayerController() const;
	template <typename T>
	T* GetFirstPlayerController() const
	{
		return Cast<T>(GetFirstPlayerController());
	}
	std::vector<APlayerController*> GetPlayerControllers() const;
	int32 GetNumPlayerControllers() const;

	// Subsystems.
	template <typename T>
	T* GetSubsystem() const
	{
		return SubsystemCollection.GetSubsystem<T>();
	}
	template <typename T>
	static T* GetSubsystem(const UWorld* World)
	{
		return World ? World->GetSubsystem<T>() : nullptr;
	}
	template <typename T>
	std::vector<T*> GetSubsystemArray() const
	{
		return SubsystemCollection.GetSubsystemArray<T>();
	}
	USubsystem* GetSubsystemBase(UClass* SubsystemClass) const { return SubsystemCollection.GetSubsystemInternal(SubsystemClass); }
	const std::vector<USubsystem*>& GetAllSubsystems() const { return SubsystemCollection.GetAll(); }

	// Actors. Spawning makes the actor (its constructor creates the default subobjects), places its root at
	// the transform, registers its components, runs OnConstruction (unless deferred) and, in a world that has
	// begun play, BeginPlay. Null for a null, abstract or non-actor class, a taken name, or a refused collision.
	AActor* SpawnActor(UClass* Class, const FTransform* Transform, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
	AActor* SpawnActor(UClass* Class, const FVector* Location = nullptr, const FRotator* Rotation = nullptr,
		const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
	AActor* SpawnActor(UClass* Class, const FVector& Location, const FRotator& Rotation,
		const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());

	template <class T>
	T* SpawnActor(const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(T::StaticClass(), static_cast<const FTransform*>(nullptr), SpawnParameters));
	}
	template <class T>
	T* SpawnActor(const FVector& Location, const FRotator& Rotation, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(T::StaticClass(), &Location, &Rotation, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(UClass* Class, const FVector* Location = nullptr, const FRotator* Rotation = nullptr,
		const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(Class, Location, Rotation, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(UClass* Class, const FVector& Location, const FRotator& Rotation,
		const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(Class, &Location, &Rotation, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(UClass* Class, const FTransform& Transform, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(Class, &Transform, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(const FTransform& Transform, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Cast<T>(SpawnActor(T::StaticClass(), &Transform, SpawnParameters));
	}
	// Constructed and registered but not finished: set properties, then call FinishSpawning on the actor.
	template <class T>
	T* SpawnActorDeferred(UClass* Class, const FTransform& Transform, AActor* Owner = nullptr, APawn* Instigator = nullptr,
		ESpawnActorCollisionHandlingMethod CollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::Undefined)
	{
		FActorSpawnParameters Params;
		Params.Owner = Owner;
		Params.Instigator = Instigator;
		Params.SpawnCollisionHandlingOverride = CollisionHandlingOverride;
		Params.bDeferConstruction = true;
		return Cast<T>(SpawnActor(Class, &Transform, Params));
	}

	// AActor::Destroy goes through here. See Actor.h for the phases.
	bool DestroyActor(AActor* Actor, bool bNetForce = false, bool bShouldModifyLevel = true);

	// Every actor not yet freed, in spawn order; actors being destroyed this frame are still listed (and are
	// not IsValid). Iterate with TActorIterator or check IsValid.
	const std::vector<AActor*>& GetActors() const { return Actors; }
	int32 GetNumActors() const;

	// World origin. OriginLocation is the world position of the local frame's origin. SetNewWorldOrigin moves
	// every actor by (OriginLocation - NewOrigin) through AActor::ApplyWorldOffset(Offset, true) and returns
	// true; it is refused (false, nothing changes) when bEnableWorldOriginRebasing is false or the veto says
	// no. The same origin again is a success that moves nothing. RequestNewWorldOrigin defers the shift to the
	// start of the next Tick.
	FIntVector OriginLocation = FIntVector(0, 0, 0);
	FIntVector RequestedOriginLocation = FIntVector(0, 0, 0);
	bool bEnableWorldOriginRebasing = true;
	std::function<bool(UWorld* World, const FIntVector& Current, const FIntVector& Requested)> WorldOriginShiftVeto;
	bool SetNewWorldOrigin(FIntVector InNewOriginLocation);
	void RequestNewWorldOrigin(FIntVector InNewOriginLocation);
	bool IsOriginShiftRequested() const { return bOriginShiftRequested; }

	// Renderer scene; null for a world nothing draws.
	FSceneInterface* Scene = nullptr;
	// End-of-frame update bookkeeping: components call these through MarkRender*Dirty.
	void MarkActorComponentForNeededEndOfFrameUpdate(UActorComponent* Component);
	void SendAllEndOfFrameUpdates();

	// Overlap bookkeeping of the shape components (game code uses the components' functions).
	FWorldOverlaps& GetOverlaps() const { return *Overlaps; }

	virtual UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

	// Registration of components with the world; called by UActorComponent::RegisterComponent.
	void AddRegisteredComponent(UActorComponent* Component);
	void RemoveRegisteredComponent(UActorComponent* Component);
	// A component destroyed through DestroyComponent waits here until the end of the frame.
	void AddPendingDestroyComponent(UActorComponent* Component);

	// Frees what Destroy and DestroyComponent left for the end of the frame. Tick calls it last.
	void FreePendingDestroys();

private:
	friend class AActor;
	friend class UGameInstance;

	void InitWorld(std::optional<std::vector<UClass*>> OnlySubsystemClasses);
	void RunTickGroup(ETickingGroup Group, float GameDelta, bool bPausedTick);
	void TickTickableSubsystems(float GameDelta, bool bPausedTick);
	void ForgetActor(AActor* Actor);
	std::string MakeUniqueActorName(UClass* Class);
	bool IsActorNameTaken(const std::string& Name) const;

	FSubsystemCollectionBase SubsystemCollection;
	std::unique_ptr<FTimerManager> TimerManager;
	std::unique_ptr<FWorldOverlaps> Overlaps;
	UGameInstance* OwningGameInstance = nullptr;

	std::vector<AActor*> Actors;
	std::vector<TWeakObjectPtr<APlayerController>> PlayerControllers;
	// Components registered with this world that have no owning actor, in registration order.
	std::vector<UActorComponent*> OwnerlessComponents;
	std::vector<AActor*> PendingDestroyActors;
	std::vector<UActorComponent*> PendingDestroyComponents;
	std::vector<TWeakObjectPtr<UActorComponent>> EndOfFrameUpdates;
	// Actors of the running tick's groups (taken when the groups start).
	std::vector<AActor*> TickSnapshot;
	// Scratch list of one actor's components due in the running group.
	std::vector<UActorComponent*> DueComponents;
	uint64 SpawnCounter = 0;

	double TimeSeconds = 0.0;
	double UnpausedTimeSeconds = 0.0;
	double RealTimeSeconds = 0.0;
	float DeltaTimeSeconds = 0.0f;
	float TimeDilation = 1.0f;
	uint64 FrameCount = 0;
	bool bPaused = false;
	bool bBegunPlay = false;
	bool bInTick = false;
	bool bCleanedUp = false;
	bool bOriginShiftRequested = false;
	bool bShiftingOrigin = false;
};
