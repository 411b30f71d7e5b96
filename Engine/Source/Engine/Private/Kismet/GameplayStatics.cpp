/*
 * Offers static helpers that resolve a world from a context object and forward to it. WorldOf is
 * the shared entry step, and a missing world yields no action or a neutral result such as null,
 * false, zero or an empty list. Player lookups build on GetPlayerController, and the GetAllActors
 * calls share CollectActors with different filters. Deferred spawning takes two calls,
 * BeginDeferredActorSpawnFromClass and then FinishSpawningActor.
 */
#include "Kismet/GameplayStatics.h"

#include "Engine/Engine.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Character.h"
#include "GameFramework/PlayerController.h"

IMPLEMENT_CLASS(UGameplayStatics);

namespace
{
UWorld* WorldOf(const UObject* WorldContextObject)
{
	return UEngine::FindWorldOf(WorldContextObject);
}

template <typename Predicate>
void CollectActors(const UObject* WorldContextObject, std::vector<AActor*>& OutActors, Predicate&& Accept)
{
	// Cleared before the world check so old contents do not survive a failed lookup.
	OutActors.clear();
	const UWorld* World = WorldOf(WorldContextObject);
	if (World == nullptr)
	{
		return;
	}
	for (AActor* Actor : World->GetActors())
	{
		// Accept runs last, so filters can dereference the actor without checking it.
		if (IsValid(Actor) && !Actor->IsActorBeingDestroyed() && Accept(Actor))
		{
			OutActors.push_back(Actor);
		}
	}
}
} // namespace

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
	const UWorld* World = WorldOf(WorldContextObject);
	// A negative index must be rejected here, because the check below compares against the upper
	// bound alone.
	if (World == nullptr || PlayerIndex < 0)
	{
		return nullptr;
	}
	const std::vector<APlayerController*> Controllers = World->GetPlayerControllers();
	return PlayerIndex < static_cast<int32>(Controllers.size()) ? Controllers[PlayerIndex] : nullptr;
}

APawn* UGameplayStatics::GetPlayerPawn(const UObject* WorldContextObject, int32 PlayerIndex)
{
	APlayerController* Controller = GetPlayerController(WorldContextObject, PlayerIndex);
	// Null both when there is no such player and when that player has no pawn.
	return Controller ? Controller->GetPawn() : nullptr;
}

ACharacter* UGameplayStatics::GetPlayerCharacter(const UObject* WorldContextObject, int32 PlayerIndex)
{
	return Cast<ACharacter>(GetPlayerPawn(WorldContextObject, PlayerIndex));
}

APlayerCameraManager* UGameplayStatics::GetPlayerCameraManager(const UObject* WorldContextObject, int32 PlayerIndex)
{
	APlayerController* Controller = GetPlayerController(WorldContextObject, PlayerIndex);
	// The manager is spawned in APlayerController::BeginPlay, so this can be null for an existing
	// player before then.
	return Controller ? Controller->PlayerCameraManager : nullptr;
}

UGameInstance* UGameplayStatics::GetGameInstance(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World ? World->GetGameInstance() : nullptr;
}

void UGameplayStatics::GetAllActorsOfClass(const UObject* WorldContextObject, UClass* ActorClass, std::vector<AActor*>& OutActors)
{
	if (ActorClass == nullptr)
	{
		OutActors.clear();
		return;
	}
	CollectActors(WorldContextObject, OutActors, [ActorClass](const AActor* Actor) { return Actor->IsA(ActorClass); });
}

void UGameplayStatics::GetAllActorsWithInterface(const UObject* WorldContextObject, UClass* Interface, std::vector<AActor*>& OutActors)
{
	if (Interface == nullptr)
	{
		OutActors.clear();
		return;
	}
	// The question is put to the interface class rather than through IsA, so actors of unrelated
	// classes can match.
	CollectActors(WorldContextObject, OutActors, [Interface](const AActor* Actor) { return Interface->IsImplementedBy(Actor); });
}

void UGameplayStatics::GetAllActorsWithTag(const UObject* WorldContextObject, const std::string& Tag, std::vector<AActor*>& OutActors)
{
	// Tag can be captured by reference because CollectActors runs the filter before returning and
	// does not keep it.
	CollectActors(WorldContextObject, OutActors, [&Tag](const AActor* Actor) { return Actor->ActorHasTag(Tag); });
}

void UGameplayStatics::GetAllActorsOfClassWithTag(const UObject* WorldContextObject, UClass* ActorClass, const std::string& Tag,
	std::vector<AActor*>& OutActors)
{
	// A null class is handled inside the filter: it rejects all actors, so the result is an empty
	// list.
	CollectActors(WorldContextObject, OutActors,
		[ActorClass, &Tag](const AActor* Actor) { return ActorClass != nullptr && Actor->IsA(ActorClass) && Actor->ActorHasTag(Tag); });
}

AActor* UGameplayStatics::GetActorOfClass(const UObject* WorldContextObject, UClass* ActorClass)
{
	const UWorld* World = WorldOf(WorldContextObject);
	if (World == nullptr || ActorClass == nullptr)
	{
		return nullptr;
	}
	// Applies the same validity checks as CollectActors but stops at the first match, so with
	// several matches the world's actor order decides.
	for (AActor* Actor : World->GetActors())
	{
		if (IsValid(Actor) && !Actor->IsActorBeingDestroyed() && Actor->IsA(ActorClass))
		{
			return Actor;
		}
	}
	return nullptr;
}

bool UGameplayStatics::SetGamePaused(const UObject* WorldContextObject, bool bPaused)
{
	UWorld* World = WorldOf(WorldContextObject);
	if (World == nullptr)
	{
		return false;
	}
	World->SetPaused(bPaused);
	return true;
}

bool UGameplayStatics::IsGamePaused(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World != nullptr && World->IsPaused();
}

void UGameplayStatics::SetGlobalTimeDilation(const UObject* WorldContextObject, float TimeDilation)
{
	if (UWorld* World = WorldOf(WorldContextObject))
	{
		World->SetTimeDilation(TimeDilation);
	}
}

float UGameplayStatics::GetGlobalTimeDilation(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	// One is the neutral factor, so callers can multiply by it when there is no world.
	return World ? World->GetTimeDilation() : 1.0f;
}

double UGameplayStatics::GetTimeSeconds(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World ? World->GetTimeSeconds() : 0.0;
}

double UGameplayStatics::GetUnpausedTimeSeconds(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World ? World->GetUnpausedTimeSeconds() : 0.0;
}

double UGameplayStatics::GetRealTimeSeconds(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World ? World->GetRealTimeSeconds() : 0.0;
}

float UGameplayStatics::GetWorldDeltaSeconds(const UObject* WorldContextObject)
{
	const UWorld* World = WorldOf(WorldContextObject);
	return World ? World->GetDeltaSeconds() : 0.0f;
}

AActor* UGameplayStatics::BeginDeferredActorSpawnFromClass(const UObject* WorldContextObject, UClass* ActorClass,
	const FTransform& SpawnTransform, ESpawnActorCollisionHandlingMethod CollisionHandlingOverride, AActor* Owner)
{
	UWorld* World = WorldOf(WorldContextObject);
	if (World == nullptr)
	{
		return nullptr;
	}
	// The returned actor is unfinished until the caller passes it to FinishSpawningActor.
	return World->SpawnActorDeferred<AActor>(ActorClass, SpawnTransform, Owner, nullptr, CollisionHandlingOverride);
}

AActor* UGameplayStatics::FinishSpawningActor(AActor* Actor, const FTransform& SpawnTransform)
{
	if (Actor == nullptr)
	{
		return nullptr;
	}
	Actor->FinishSpawning(SpawnTransform);
	// Checked again because finishing the spawn can end with the actor destroyed; the caller then
	// gets null instead of a dead actor.
	return IsValid(Actor) ? Actor : nullptr;
}
