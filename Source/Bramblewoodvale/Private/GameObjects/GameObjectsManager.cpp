/*
 * Connects placed activators and thrown balls with the game object service. BeginPlay gives each
 * activator it accepts an id and a reference back to this manager; requests then leave through
 * SendActivationRequest, and notifications find their activator by that id. Ball events are
 * filtered by name and end in SpawnBallAt, which also limits how many balls exist at once.
 * Activators and balls are held by weak pointers, so lookups must cope with actors that have gone.
 */
#include "GameObjects/GameObjectsManager.h"

#include "Engine/World.h"
#include "GameObjects/ActivatorBase.h"
#include "GameObjects/Ball.h"
#include "Kismet/GameplayStatics.h"
#include "Misc/DateTime.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

IMPLEMENT_CLASS(AGameObjectsManager);

DEFINE_LOG_CATEGORY_STATIC(LogGameObjects, Log, All);

AGameObjectsManager::AGameObjectsManager()
{
	PrimaryActorTick.bCanEverTick = false;
}

std::string AGameObjectsManager::DeriveActivatorUUID(const AActivatorBase& Activator, int32 Ordinal)
{
	// Class and place in whole units: actor names come from per-process counters and differ between clients, and
	// float noise must not split the id. Ordinal tells apart activators of one class at one place.
	FVector Place = Activator.GetRootComponent() != nullptr ? Activator.GetActorLocation() : FVector::ZeroVector;
	// The place in the global world: clients whose origins sit in different chunks still agree.
	if (const UWorld* World = Activator.GetWorld())
	{
		if (const UVoxelWorldSubsystem* Voxels = World->GetSubsystem<UVoxelWorldSubsystem>())
		{
			const FInt64Vector& Offset = Voxels->OriginOffset;
			Place += FVector(static_cast<double>(Offset.X), static_cast<double>(Offset.Y), static_cast<double>(Offset.Z)) *
				FChunkSpace::ChunkWorldSize;
		}
	}
	// Rounding makes 99.6 and 100.2 the same place. Changing the format or the order of these
	// parts changes every derived id, and clients must agree on them.
	const std::string Identity = fmt::format("{}|{}|{}|{}|{}", Activator.GetClass()->GetName(), std::llround(Place.X),
		std::llround(Place.Y), std::llround(Place.Z), Ordinal);
	uint8 Digest[SHA256_DIGEST_LENGTH];
	SHA256(reinterpret_cast<const unsigned char*>(Identity.data()), Identity.size(), Digest);
	std::string Id;
	Id.reserve(32);
	// Half of the 32-byte digest is kept, written as 32 uppercase hex digits.
	for (int32 Index = 0; Index < 16; ++Index)
	{
		Id += fmt::format("{:02X}", Digest[Index]);
	}
	return Id;
}

void AGameObjectsManager::BeginPlay()
{
	Super::BeginPlay();
	std::vector<AActor*> Activators;
	UGameplayStatics::GetAllActorsOfClass(this, AActivatorBase::StaticClass(), Activators);
	for (AActor* Actor : Activators)
	{
		AActivatorBase* Activator = Cast<AActivatorBase>(Actor);
		if (!IsValid(Activator))
		{
			continue;
		}
		std::string Id = Activator->ActivatorUUID;
		// An id already set on the activator skips the loop. Otherwise the ordinal starts at 0 and
		// rises while the derived id is taken, so a second activator of the same class and place
		// gets the id for ordinal 1.
		for (int32 Ordinal = 0; Id.empty() || (Activator->ActivatorUUID.empty() && ActivatorsMap.contains(Id)); ++Ordinal)
		{
			Id = DeriveActivatorUUID(*Activator, Ordinal);
		}
		// An entry whose activator no longer exists does not block the id. A refused duplicate is
		// given no manager reference here.
		if (const auto Taken = ActivatorsMap.find(Id); Taken != ActivatorsMap.end() && Taken->second.IsValid())
		{
			UE_LOG(LogGameObjects, Warning, "two activators carry the content id {}; the first keeps it", Id);
			continue;
		}
		ActivatorsMap[Id] = Activator;
		Activator->SetGameObjectManagerReference(this);
		Activator->SetActivatorUUID(Id);
	}
	if (IsValid(GameObjectService))
	{
		GameObjectService->SetGameObjectsManager(this);
	}
	// The unique form keeps a repeated bind from applying one notification twice.
	OnGameObjectActivationNotificationReceived.AddUniqueDynamic(this, &AGameObjectsManager::FindAndActivateObject);
	OnBallEventReceived.AddUObject(this, &AGameObjectsManager::HandleBallEvent);
	// Must be filled before ball events arrive, since HandleBallEvent ignores names that match no
	// entry.
	FixedEventTypes["BALL"] = EEventType::Ball;
}

AActivatorBase* AGameObjectsManager::FindActivator(const std::string& ObjectUUID) const
{
	const auto It = ActivatorsMap.find(ObjectUUID);
	return It != ActivatorsMap.end() ? It->second.Get() : nullptr;
}

// Unknown ids are ignored and not counted. The count rises even if the activator has no valid
// target to pass the state to.
void AGameObjectsManager::FindAndActivateObject(std::string ObjectUUID, const FGameObjectState& NewState)
{
	AActivatorBase* Activator = FindActivator(ObjectUUID);
	if (!IsValid(Activator))
	{
		return;
	}
	++NumActivationsApplied;
	Activator->ActivateEvent_Implementation(NewState);
}

// False when there is no valid service; otherwise the service's own answer. Nothing is activated
// locally here.
bool AGameObjectsManager::SendActivationRequest(int64 MapId, int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& Id,
	int16 EventType, const FGameObjectState& State)
{
	if (!IsValid(GameObjectService))
	{
		return false;
	}
	return GameObjectService->SendActivationEventRequest(MapId, ChunkX, ChunkY, ChunkZ, Id, EventType, State);
}

bool AGameObjectsManager::IsFixedEventName(const std::string& EventName) const
{
	// Matches by prefix without regard to case, so "ball_7" fits "BALL". Empty keys are skipped
	// because an empty prefix would match every name.
	return std::any_of(FixedEventTypes.begin(), FixedEventTypes.end(),
		[&EventName](const auto& Entry) { return !Entry.first.empty() && FStringUtils::StartsWithIgnoreCase(EventName, Entry.first); });
}

void AGameObjectsManager::HandleBallEvent(const std::string& EventName, const FBallState& BallState)
{
	if (IsFixedEventName(EventName))
	{
		SpawnBallFromEvent(BallState);
	}
}

// Moves the start point forward by the time the event spent on its way, held between 0 and 1
// second. Sent at 1250 ms and read at 1500 ms, the age is 0.25 s; a velocity of (400, 0, 0) under
// a yaw of 90 then moves the ball by (0, 100, 0). A timestamp in the future adds nothing.
FVector AGameObjectsManager::BallSpawnLocation(const FBallState& BallState, int64 NowMs)
{
	// In double before narrowing: a timestamp from a peer may be anything.
	const double Elapsed = (static_cast<double>(NowMs) - static_cast<double>(BallState.Timestamp)) * 0.001;
	const float T = static_cast<float>(std::clamp(std::isfinite(Elapsed) ? Elapsed : 0.0, 0.0, 1.0));
	return BallState.Location + BallState.Rotation.RotateVector(BallState.Velocity) * T;
}

std::vector<ABall*> AGameObjectsManager::GetLiveBalls() const
{
	std::vector<ABall*> Balls;
	// Balls that destroyed themselves stay in the list until the next spawn clears them, so they
	// are filtered out here.
	for (const TWeakObjectPtr<ABall>& Ball : LiveBalls)
	{
		if (ABall* Live = Ball.Get(); IsValid(Live))
		{
			Balls.push_back(Live);
		}
	}
	return Balls;
}

ABall* AGameObjectsManager::SpawnBallAt(const FTransform& Transform, const FVector& Velocity, float Speed)
{
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return nullptr;
	}
	// Dead entries go first, so they neither count towards the limit nor cost a live ball its
	// place.
	std::erase_if(LiveBalls, [](const TWeakObjectPtr<ABall>& Ball) { return !IsValid(Ball.Get()); });
	// New balls are added at the back, so the front is the oldest. Stopping below the limit leaves
	// room for the one about to spawn: with a limit of 3 and 3 alive, one is destroyed.
	while (static_cast<int32>(LiveBalls.size()) >= MaxLiveBalls)
	{
		if (ABall* Oldest = LiveBalls.front().Get())
		{
			Oldest->Destroy();
		}
		LiveBalls.erase(LiveBalls.begin());
	}
	// Deferred spawning leaves a gap to set the velocity before FinishSpawning initializes the
	// components and begins play. AlwaysSpawn keeps an overlap at the start point from refusing
	// the ball.
	ABall* Ball = World->SpawnActorDeferred<ABall>(ABall::StaticClass(), Transform, nullptr, nullptr,
		ESpawnActorCollisionHandlingMethod::AlwaysSpawn);
	if (Ball == nullptr)
	{
		return nullptr;
	}
	Ball->SetSpawnVariables(Velocity, Speed, 0.0f, 0.0f);
	Ball->FinishSpawning(Transform);
	// Finishing the spawn runs game code that may already have destroyed the ball; such a ball is
	// neither listed nor counted.
	if (!IsValid(Ball))
	{
		return nullptr;
	}
	// Removes a ball that never hits anything; after a contact the ball's own timer may end it
	// sooner.
	Ball->SetLifeSpan(BallLifeSpanSeconds);
	LiveBalls.push_back(Ball);
	++NumBallsSpawned;
	return Ball;
}

ABall* AGameObjectsManager::SpawnBallFromEvent(const FBallState& BallState)
{
	if (GetWorld() == nullptr)
	{
		return nullptr;
	}
	// One reading of the clock for the whole event.
	const int64 NowMs = FDateTime::UtcNow().ToUnixTimestampMilliseconds();
	const FTransform Transform(BallState.Rotation, BallSpawnLocation(BallState, NowMs), BallState.Scale);
	// Here the velocity is multiplied by InitialSpeed, so (1, 0, 0) at speed 500 leaves as (500,
	// 0, 0).
	return SpawnBallAt(Transform, BallState.Velocity * BallState.InitialSpeed, BallState.InitialSpeed);
}

// Unlike the event path, this uses the given location with no allowance for delay and passes the
// velocity on unscaled.
void AGameObjectsManager::SpawnBall(FBallState BallState)
{
	const FTransform Transform(BallState.Rotation, BallState.Location, BallState.Scale);
	SpawnBallAt(Transform, BallState.Velocity, BallState.InitialSpeed);
}
