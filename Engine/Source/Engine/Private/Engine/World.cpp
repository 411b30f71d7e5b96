/*
 * Runs a world from creation through play and ticking to teardown, and keeps its actors,
 * subsystems, timers and overlaps. CreateWorld sets up the subsystems, BeginPlay starts them
 * before the actors, Tick advances the clocks and runs the tick groups in order, and CleanupWorld
 * ends play for good. DestroyActor ends an actor's play at once but only queues its release, which
 * FreePendingDestroys carries out after the tick. Many loops walk a copy of a list because the
 * calls they make may change it.
 */
#include "Engine/World.h"

#include "Components/ActorComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/WorldOverlaps.h"
#include "EngineLog.h"
#include "GameFramework/Actor.h"
#include "GameFramework/PlayerController.h"
#include "Subsystems/TickableWorldSubsystem.h"
#include "TimerManager.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UWorld);

UWorld::UWorld()
	: SubsystemCollection(UWorldSubsystem::StaticClass()), TimerManager(std::make_unique<FTimerManager>()),
	  Overlaps(std::make_unique<FWorldOverlaps>(*this))
{
}

// Defaulted here, where the included headers complete the types that the unique_ptr members
// delete.
UWorld::~UWorld() = default;

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, UGameInstance* InGameInstance, const std::string& WorldName,
	std::optional<std::vector<UClass*>> OnlySubsystemClasses)
{
	UWorld* World = NewObject<UWorld>(nullptr, WorldName);
	if (World == nullptr)
	{
		return nullptr;
	}
	World->WorldType = InWorldType;
	World->OwningGameInstance = InGameInstance;
	// Only a game or PIE world becomes the instance's world, and only when it has none, so a
	// preview or second world does not displace the current one.
	if (InGameInstance != nullptr && (InWorldType == EWorldType::Game || InWorldType == EWorldType::PIE) &&
		InGameInstance->GetWorld() == nullptr)
	{
		InGameInstance->SetWorld(World);
	}
	// Listeners run before the subsystems are set up; OnPostWorldInitialization is the event that
	// follows their setup.
	FWorldDelegates::OnPostWorldCreation.Broadcast(World);
	World->InitWorld(std::move(OnlySubsystemClasses));
	return World;
}

void UWorld::InitWorld(std::optional<std::vector<UClass*>> OnlySubsystemClasses)
{
	SubsystemCollection.Initialize(this, std::move(OnlySubsystemClasses));
	// A separate pass, so that PostInitialize runs only after the whole collection has been
	// initialised.
	for (USubsystem* Subsystem : std::vector<USubsystem*>(SubsystemCollection.GetAll()))
	{
		if (UWorldSubsystem* WorldSubsystem = Cast<UWorldSubsystem>(Subsystem))
		{
			WorldSubsystem->PostInitialize();
		}
	}
	FWorldDelegates::OnPostWorldInitialization.Broadcast(this);
	UE_LOG(LogEngine, Log, "World %s (%s) initialised with %d subsystem(s)", GetName(), LexToString(WorldType),
		static_cast<int32>(SubsystemCollection.GetAll().size()));
}

bool UWorld::IsGameWorld() const
{
	return WorldType == EWorldType::Game || WorldType == EWorldType::PIE || WorldType == EWorldType::GamePreview ||
		WorldType == EWorldType::GameRPC;
}

bool UWorld::IsEditorWorld() const
{
	// PIE counts as an editor world here and as a game world in IsGameWorld, so the two tests do
	// not exclude each other.
	return WorldType == EWorldType::Editor || WorldType == EWorldType::EditorPreview || WorldType == EWorldType::PIE;
}

void UWorld::SetTimeDilation(float InTimeDilation)
{
	// NaN would pass through the clamp below unchanged and then spoil the world's clocks. Finite
	// values are limited: 0 becomes 0.0001 and 50 becomes 20.
	if (!std::isfinite(InTimeDilation))
	{
		return;
	}
	TimeDilation = std::clamp(InTimeDilation, 0.0001f, 20.0f);
}

void UWorld::BeginPlay()
{
	if (bBegunPlay || bCleanedUp)
	{
		return;
	}
	bBegunPlay = true;
	for (USubsystem* Subsystem : std::vector<USubsystem*>(SubsystemCollection.GetAll()))
	{
		if (UWorldSubsystem* WorldSubsystem = Cast<UWorldSubsystem>(Subsystem))
		{
			WorldSubsystem->OnWorldBeginPlay(*this);
		}
	}
	// The copy is taken after the subsystem loop, so actors spawned there are included. Actors
	// that have not finished spawning are left out.
	for (AActor* Actor : std::vector<AActor*>(Actors))
	{
		if (IsValid(Actor) && Actor->IsActorFinishedSpawning())
		{
			Actor->DispatchBeginPlay();
		}
	}
	FWorldDelegates::OnWorldBeginPlay.Broadcast(this);
}

void UWorld::CleanupWorld(EEndPlayReason::Type Reason)
{
	if (bCleanedUp)
	{
		return;
	}
	// Set first, because SpawnActor then refuses new actors and the list does not grow under the
	// reverse loops below.
	bCleanedUp = true;
	for (auto It = Actors.rbegin(); It != Actors.rend(); ++It)
	{
		AActor* Actor = *It;
		if (IsValid(Actor))
		{
			Actor->RouteEndPlay(Reason);
		}
	}
	// Every actor stops, then every component leaves the world, before the subsystems go.
	for (auto It = Actors.rbegin(); It != Actors.rend(); ++It)
	{
		if (IsValid(*It))
		{
			(*It)->UnregisterAllComponents();
		}
	}
	// Components without an owner are not reached through the actors above, so they end play and
	// unregister here.
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnerlessComponents))
	{
		if (Component->HasBegunPlay())
		{
			Component->EndPlay(Reason);
		}
		Component->UnregisterComponent();
	}
	FWorldDelegates::OnWorldCleanup.Broadcast(this, true, true);
	SubsystemCollection.Deinitialize();
	// The link is cleared only if it still names this world, since the instance may already point
	// to another.
	if (OwningGameInstance != nullptr && OwningGameInstance->GetWorld() == this)
	{
		OwningGameInstance->SetWorld(nullptr);
	}
	FWorldDelegates::OnPostWorldCleanup.Broadcast(this, true, true);
}

void UWorld::DestroyWorld(EEndPlayReason::Type Reason)
{
	CleanupWorld(Reason);
	FWorldDelegates::OnPreWorldFinishDestroy.Broadcast(this);
	// Actors and components are inner objects of the world: they go with it.
	ConditionalBeginDestroy();
}

int32 UWorld::GetNumActors() const
{
	// Destroyed actors stay in the list until FreePendingDestroys runs, so the list's size could
	// be too high.
	return static_cast<int32>(std::count_if(Actors.begin(), Actors.end(), [](const AActor* Actor) { return IsValid(Actor); }));
}

APlayerController* UWorld::GetFirstPlayerController() const
{
	for (const TWeakObjectPtr<APlayerController>& Controller : PlayerControllers)
	{
		if (APlayerController* Live = Controller.Get())
		{
			return Live;
		}
	}
	return nullptr;
}

std::vector<APlayerController*> UWorld::GetPlayerControllers() const
{
	std::vector<APlayerController*> Result;
	for (const TWeakObjectPtr<APlayerController>& Controller : PlayerControllers)
	{
		if (APlayerController* Live = Controller.Get())
		{
			Result.push_back(Live);
		}
	}
	return Result;
}

int32 UWorld::GetNumPlayerControllers() const
{
	return static_cast<int32>(GetPlayerControllers().size());
}

// Destroyed actors do not count, so a name can be used again before its former holder is released.
bool UWorld::IsActorNameTaken(const std::string& Name) const
{
	return std::any_of(Actors.begin(), Actors.end(), [&Name](const AActor* Actor) { return IsValid(Actor) && Actor->GetName() == Name; });
}

AActor* UWorld::SpawnActor(UClass* Class, const FVector* Location, const FRotator* Rotation, const FActorSpawnParameters& SpawnParameters)
{
	FTransform Transform;
	if (Location != nullptr)
	{
		Transform.SetTranslation(*Location);
	}
	if (Rotation != nullptr)
	{
		Transform.SetRotation(Rotation->Quaternion());
	}
	// The overloads end in the transform version, so its checks cover them too.
	return SpawnActor(Class, &Transform, SpawnParameters);
}

AActor* UWorld::SpawnActor(UClass* Class, const FVector& Location, const FRotator& Rotation, const FActorSpawnParameters& SpawnParameters)
{
	return SpawnActor(Class, &Location, &Rotation, SpawnParameters);
}

AActor* UWorld::SpawnActor(UClass* Class, const FTransform* Transform, const FActorSpawnParameters& SpawnParameters)
{
	if (Class == nullptr || !Class->IsChildOf(AActor::StaticClass()) || !Class->CanCreateInstances())
	{
		UE_LOG(LogEngine, Warning, "SpawnActor failed: class %s is not a spawnable actor class",
			Class ? Class->GetName() : std::string("(null)"));
		return nullptr;
	}
	if (bCleanedUp)
	{
		UE_LOG(LogEngine, Warning, "SpawnActor of %s in world %s that is being torn down refused", Class->GetName(), GetName());
		return nullptr;
	}
	if (!SpawnParameters.Name.empty() && IsActorNameTaken(SpawnParameters.Name))
	{
		UE_LOG(LogEngine, Error, "SpawnActor failed: an actor named %s already lives in world %s", SpawnParameters.Name, GetName());
		return nullptr;
	}
	const FTransform SpawnTransform = Transform ? *Transform : FTransform::Identity;
	// A NaN position or rotation would spread into later calculations, so it is refused before the
	// object exists.
	if (SpawnTransform.ContainsNaN())
	{
		UE_LOG(LogEngine, Error, "SpawnActor of %s refused: the transform holds NaN", Class->GetName());
		return nullptr;
	}
	AActor* Actor = NewObject<AActor>(this, Class, SpawnParameters.Name, SpawnParameters.ObjectFlags);
	if (Actor == nullptr)
	{
		return nullptr;
	}

	// The caller's choice comes first; the actor's own setting applies only when the caller leaves
	// it undefined.
	ESpawnActorCollisionHandlingMethod Method = SpawnParameters.SpawnCollisionHandlingOverride;
	if (Method == ESpawnActorCollisionHandlingMethod::Undefined)
	{
		Method = Actor->SpawnCollisionHandlingMethod;
	}
	if (Method == ESpawnActorCollisionHandlingMethod::DontSpawnIfColliding ||
		Method == ESpawnActorCollisionHandlingMethod::AdjustIfPossibleButDontSpawnIfColliding)
	{
		// Tested before the actor joins the lists, so a refused actor can be destroyed without
		// being unlinked from them.
		if (Actor->WouldBlockAt(SpawnTransform))
		{
			UE_LOG(LogEngine, Log, "SpawnActor of %s skipped: it would start inside a blocking shape", Class->GetName());
			Actor->ConditionalBeginDestroy();
			return nullptr;
		}
	}

	Actor->SetSpawnOrder(++SpawnCounter);
	Actors.push_back(Actor);
	// Controllers also go into a weak list in spawn order, which makes the earliest live one the
	// first player controller.
	if (APlayerController* Controller = Cast<APlayerController>(Actor))
	{
		PlayerControllers.push_back(TWeakObjectPtr<APlayerController>(Controller));
	}
	Actor->PostSpawnInitialize(SpawnTransform, SpawnParameters.Owner, SpawnParameters.Instigator, SpawnParameters.bDeferConstruction);
	// Initialisation may already have destroyed the actor, in which case the caller gets null.
	return IsValid(Actor) ? Actor : nullptr;
}

bool UWorld::DestroyActor(AActor* Actor, bool bNetForce, bool bShouldModifyLevel)
{
	if (Actor == nullptr)
	{
		return false;
	}
	// A repeated call reports success and does nothing. The flag is set before Destroyed runs, so
	// a nested call from there ends here as well.
	if (Actor->bActorIsBeingDestroyed)
	{
		return true;
	}
	Actor->bActorIsBeingDestroyed = true;
	Actor->Destroyed();
	// An override of Destroyed that skipped the base still ends play.
	Actor->RouteEndPlay(EEndPlayReason::Destroyed);
	Actor->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
	// Actors attached to this one stay where they are.
	for (AActor* Other : std::vector<AActor*>(Actors))
	{
		if (Other != Actor && IsValid(Other) && Other->GetAttachParentActor() == Actor)
		{
			Other->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
		}
	}
	// Components leave the world before they are marked as garbage, and the actor itself is marked
	// last.
	Actor->UnregisterAllComponents();
	for (UActorComponent* Component : std::vector<UActorComponent*>(Actor->GetComponents()))
	{
		Component->OnComponentDestroyed(true);
		Component->MarkAsGarbage();
	}
	Actor->MarkAsGarbage();
	PendingDestroyActors.push_back(Actor);
	return true;
}

// Drops the actor from both lists without destroying it, so a later FreePendingDestroys no longer
// touches it.
void UWorld::ForgetActor(AActor* Actor)
{
	std::erase(Actors, Actor);
	std::erase(PendingDestroyActors, Actor);
}

void UWorld::AddRegisteredComponent(UActorComponent* Component)
{
	// Owned components are found through their actor, so only ownerless ones are listed, each
	// once.
	if (Component->GetOwner() == nullptr &&
		std::find(OwnerlessComponents.begin(), OwnerlessComponents.end(), Component) == OwnerlessComponents.end())
	{
		OwnerlessComponents.push_back(Component);
	}
}

void UWorld::RemoveRegisteredComponent(UActorComponent* Component)
{
	std::erase(OwnerlessComponents, Component);
}

// The check for duplicates keeps FreePendingDestroys from handling the same component twice.
void UWorld::AddPendingDestroyComponent(UActorComponent* Component)
{
	if (std::find(PendingDestroyComponents.begin(), PendingDestroyComponents.end(), Component) == PendingDestroyComponents.end())
	{
		PendingDestroyComponents.push_back(Component);
	}
}

void UWorld::FreePendingDestroys()
{
	std::vector<UActorComponent*> Components;
	// Swapping the queue out first means that anything queued during destruction waits for the
	// next call and does not disturb this loop.
	Components.swap(PendingDestroyComponents);
	for (UActorComponent* Component : Components)
	{
		Component->ConditionalBeginDestroy();
	}
	std::vector<AActor*> Pending;
	Pending.swap(PendingDestroyActors);
	for (AActor* Actor : Pending)
	{
		std::erase(Actors, Actor);
		Actor->ConditionalBeginDestroy();
	}
	std::erase_if(PlayerControllers, [](const TWeakObjectPtr<APlayerController>& Controller) { return !Controller.IsValid(); });
}

void UWorld::MarkActorComponentForNeededEndOfFrameUpdate(UActorComponent* Component)
{
	// The flag on the component keeps it in the list once per frame without a search.
	if (Component == nullptr || Component->bMarkedForEndOfFrameUpdate)
	{
		return;
	}
	Component->bMarkedForEndOfFrameUpdate = true;
	EndOfFrameUpdates.push_back(TWeakObjectPtr<UActorComponent>(Component));
}

void UWorld::SendAllEndOfFrameUpdates()
{
	FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.Broadcast(this);
	// Marks made while sending wait for the next frame.
	std::vector<TWeakObjectPtr<UActorComponent>> Updates;
	Updates.swap(EndOfFrameUpdates);
	for (const TWeakObjectPtr<UActorComponent>& Weak : Updates)
	{
		if (UActorComponent* Component = Weak.Get())
		{
			// Cleared before the update so that the component can mark itself again while
			// updating. An unregistered component loses its mark and is not updated.
			Component->bMarkedForEndOfFrameUpdate = false;
			if (Component->IsRegistered())
			{
				Component->DoDeferredRenderUpdates_Concurrent();
			}
		}
	}
}

bool UWorld::SetNewWorldOrigin(FIntVector InNewOriginLocation)
{
	// Asking for the current origin succeeds without a shift and also cancels a pending request.
	if (InNewOriginLocation == OriginLocation)
	{
		bOriginShiftRequested = false;
		return true;
	}
	// bShiftingOrigin stops a listener or an offset callback from starting a second shift inside
	// this one.
	if (!bEnableWorldOriginRebasing || bShiftingOrigin)
	{
		UE_LOG(LogEngine, Log, "World %s refused an origin shift", GetName());
		return false;
	}
	if (WorldOriginShiftVeto && !WorldOriginShiftVeto(this, OriginLocation, InNewOriginLocation))
	{
		UE_LOG(LogEngine, Log, "World %s origin shift vetoed", GetName());
		return false;
	}
	bShiftingOrigin = true;
	const FIntVector Previous = OriginLocation;
	FWorldDelegates::OnPreWorldOriginOffset.Broadcast(this, Previous, InNewOriginLocation);
	// The offset is old minus new: moving the origin from 0 to 1000 on X adds -1000, so an actor
	// at 1200 ends up at 200, the same place in the world.
	const FIntVector Difference = Previous - InNewOriginLocation;
	const FVector Offset(static_cast<double>(Difference.X), static_cast<double>(Difference.Y), static_cast<double>(Difference.Z));
	for (AActor* Actor : std::vector<AActor*>(Actors))
	{
		if (IsValid(Actor))
		{
			Actor->ApplyWorldOffset(Offset, true);
		}
	}
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnerlessComponents))
	{
		Component->ApplyWorldOffset(Offset, true);
	}
	OriginLocation = InNewOriginLocation;
	RequestedOriginLocation = InNewOriginLocation;
	bOriginShiftRequested = false;
	FWorldDelegates::OnPostWorldOriginOffset.Broadcast(this, Previous, InNewOriginLocation);
	bShiftingOrigin = false;
	UE_LOG(LogEngine, Log, "World %s origin moved to (%d, %d, %d)", GetName(), InNewOriginLocation.X, InNewOriginLocation.Y,
		InNewOriginLocation.Z);
	return true;
}

void UWorld::RequestNewWorldOrigin(FIntVector InNewOriginLocation)
{
	// The shift waits for the start of the next tick, and a later request replaces an earlier one.
	RequestedOriginLocation = InNewOriginLocation;
	bOriginShiftRequested = true;
}

static bool ShouldTickFunction(FTickFunction& Function, double Now, float FrameDelta, uint64 TickNumber, bool bPausedTick, float& OutDelta)
{
	// A function registered during this tick holds the current tick number and so waits for the
	// next one.
	if (!Function.bRegistered || !Function.bTickEnabled || Function.RegisteredAtTick >= TickNumber)
	{
		return false;
	}
	if (bPausedTick && !Function.bTickEvenWhenPaused)
	{
		return false;
	}
	if (Function.TickInterval <= 0.0f)
	{
		OutDelta = FrameDelta;
		Function.LastTickGameTime = Now;
		return true;
	}
	if (Function.NextDueTime < 0.0)
	{
		// Enabled or re-timed since the last check: the first tick comes one interval later.
		Function.NextDueTime = Now + Function.TickInterval;
		Function.LastTickGameTime = Now;
		return false;
	}
	if (Now < Function.NextDueTime)
	{
		return false;
	}
	// The delta is the real gap since the last tick and can exceed the interval. With interval
	// 0.5, last tick at 10.0 and a check at 10.6, it is 0.6.
	OutDelta = static_cast<float>(Now - Function.LastTickGameTime);
	Function.LastTickGameTime = Now;
	// Stepping from the old due time avoids drift: due at 10.5 and run at 10.6, the next tick is
	// due at 11.0. After a long stall the missed ticks are dropped, so a run at 12.3 sets 12.8.
	Function.NextDueTime += Function.TickInterval;
	if (Function.NextDueTime <= Now)
	{
		Function.NextDueTime = Now + Function.TickInterval;
	}
	return true;
}

void UWorld::RunTickGroup(ETickingGroup Group, float GameDelta, bool bPausedTick)
{
	const ELevelTick TickType = bPausedTick ? LEVELTICK_PauseTick : LEVELTICK_All;
	auto TickComponentIfDue = [&](UActorComponent* Component) {
		// Checked again just before ticking, because an earlier tick in this group may have
		// destroyed, unregistered or regrouped the component.
		if (!IsValid(Component) || !Component->IsRegistered() || !Component->HasBegunPlay() ||
			Component->PrimaryComponentTick.TickGroup != Group)
		{
			return;
		}
		float Delta = 0.0f;
		if (ShouldTickFunction(Component->PrimaryComponentTick, TimeSeconds, GameDelta, FrameCount, bPausedTick, Delta))
		{
			Component->TickComponent(Delta, TickType, &Component->PrimaryComponentTick);
		}
	};
	for (AActor* Actor : TickSnapshot)
	{
		if (!IsValid(Actor) || !Actor->HasActorBegunPlay())
		{
			continue;
		}
		if (Actor->PrimaryActorTick.TickGroup == Group)
		{
			float Delta = 0.0f;
			if (ShouldTickFunction(Actor->PrimaryActorTick, TimeSeconds, GameDelta, FrameCount, bPausedTick, Delta))
			{
				Actor->TickActor(Delta, TickType, Actor->PrimaryActorTick);
			}
		}
		// The actor may have destroyed itself in its own tick, and then its components must not
		// run.
		if (!IsValid(Actor))
		{
			continue;
		}
		// Most actors have no ticking component in a given group: look before copying the list.
		DueComponents.clear();
		for (UActorComponent* Component : Actor->GetComponents())
		{
			if (Component != nullptr && Component->PrimaryComponentTick.TickGroup == Group && Component->PrimaryComponentTick.bRegistered)
			{
				DueComponents.push_back(Component);
			}
		}
		// The world tick does not nest, so nothing else fills the scratch list while these run.
		for (UActorComponent* Component : DueComponents)
		{
			TickComponentIfDue(Component);
		}
	}
	for (UActorComponent* Component : std::vector<UActorComponent*>(OwnerlessComponents))
	{
		TickComponentIfDue(Component);
	}
}

void UWorld::TickTickableSubsystems(float GameDelta, bool bPausedTick)
{
	// Tickable subsystems get the same dilated delta as actors and, during a pause, run only if
	// they allow it.
	for (USubsystem* Subsystem : std::vector<USubsystem*>(SubsystemCollection.GetAll()))
	{
		UTickableWorldSubsystem* Tickable = Cast<UTickableWorldSubsystem>(Subsystem);
		if (Tickable != nullptr && Tickable->IsInitialized() && Tickable->IsTickable() &&
			(!bPausedTick || Tickable->IsTickableWhenPaused()))
		{
			Tickable->Tick(GameDelta);
		}
	}
}

void UWorld::Tick(ELevelTick TickType, float DeltaSeconds)
{
	// A tick started from inside another is ignored, which protects the shared TickSnapshot and
	// DueComponents lists.
	if (bInTick || bCleanedUp)
	{
		return;
	}
	bInTick = true;
	++FrameCount;

	if (bOriginShiftRequested)
	{
		const FIntVector Requested = RequestedOriginLocation;
		// Cleared before the attempt, so a refused shift is dropped and not retried on every tick.
		bOriginShiftRequested = false;
		SetNewWorldOrigin(Requested);
	}

	// Negative, infinite and NaN deltas become zero, so the clocks do not run backwards or break.
	const float RawDelta = std::isfinite(DeltaSeconds) ? std::max(0.0f, DeltaSeconds) : 0.0f;
	const bool bPausedTick = bPaused || TickType == LEVELTICK_PauseTick;
	const float GameDelta = RawDelta * TimeDilation;
	// A delta of 0.1 at dilation 0.5 adds 0.1 to real time and 0.05 to each game clock; during a
	// pause TimeSeconds alone stands still.
	RealTimeSeconds += RawDelta;
	UnpausedTimeSeconds += GameDelta;
	if (!bPausedTick)
	{
		TimeSeconds += GameDelta;
	}
	DeltaTimeSeconds = GameDelta;
	const ELevelTick EffectiveTickType = bPausedTick && TickType == LEVELTICK_All ? LEVELTICK_PauseTick : TickType;

	FWorldDelegates::OnWorldTickStart.Broadcast(this, EffectiveTickType, GameDelta);
	FWorldDelegates::OnWorldPreActorTick.Broadcast(this, EffectiveTickType, GameDelta);

	const bool bRunTicks = TickType != LEVELTICK_TimeOnly && TickType != LEVELTICK_ViewportsOnly;
	if (bRunTicks)
	{
		// The groups share one snapshot, so an actor spawned during this tick is first visited in
		// the next.
		TickSnapshot = Actors;
		for (int32 Group = TG_PrePhysics; Group <= TG_LastDemotable; ++Group)
		{
			RunTickGroup(static_cast<ETickingGroup>(Group), GameDelta, bPausedTick);
		}
		// Emptied because FreePendingDestroys below may release actors that it still points to.
		TickSnapshot.clear();
		TickTickableSubsystems(GameDelta, bPausedTick);
		if (!bPausedTick)
		{
			TimerManager->Tick(GameDelta);
		}
		// Overlaps are updated after actors, subsystems and timers have run, so they reflect the
		// movement made there.
		Overlaps->UpdateAll();
	}

	FWorldDelegates::OnWorldPostActorTick.Broadcast(this, EffectiveTickType, GameDelta);
	SendAllEndOfFrameUpdates();
	FWorldDelegates::OnWorldTickEnd.Broadcast(this, EffectiveTickType, GameDelta);

	bInTick = false;
	// Comes last, when the loops over raw actor and component pointers are done.
	FreePendingDestroys();
}
