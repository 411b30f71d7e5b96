// Static helpers game code calls with any object of a world as the world context: players, actor lookup in
// spawn order, pause and time dilation, clocks. Game thread only; a null or world-less context gives neutral
// results.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/EngineTypes.h"

#include <string>
#include <vector>

class AActor;
class ACharacter;
class APawn;
class APlayerCameraManager;
class APlayerController;
class UGameInstance;
class UWorld;

class UGameplayStatics : public UObject
{
	GENERATED_CLASS(UGameplayStatics, UObject)

public:
	// The PlayerIndex-th player controller of the world (spawn order); null when none.
	static APlayerController* GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex);
	static APawn* GetPlayerPawn(const UObject* WorldContextObject, int32 PlayerIndex);
	static ACharacter* GetPlayerCharacter(const UObject* WorldContextObject, int32 PlayerIndex);
	static APlayerCameraManager* GetPlayerCameraManager(const UObject* WorldContextObject, int32 PlayerIndex);
	static UGameInstance* GetGameInstance(const UObject* WorldContextObject);

	// Live actors (not being destroyed) in spawn order.
	static void GetAllActorsOfClass(const UObject* WorldContextObject, UClass* ActorClass, std::vector<AActor*>& OutActors);
	static void GetAllActorsWithInterface(const UObject* WorldContextObject, UClass* Interface, std::vector<AActor*>& OutActors);
	static void GetAllActorsWithTag(const UObject* WorldContextObject, const std::string& Tag, std::vector<AActor*>& OutActors);
	static void GetAllActorsOfClassWithTag(const UObject* WorldContextObject, UClass* ActorClass, const std::string& Tag,
		std::vector<AActor*>& OutActors);
	// The first live actor of the class in spawn order, or null.
	static AActor* GetActorOfClass(const UObject* WorldContextObject, UClass* ActorClass);

	static bool SetGamePaused(const UObject* WorldContextObject, bool bPaused);
	static bool IsGamePaused(const UObject* WorldContextObject);
	static void SetGlobalTimeDilation(const UObject* WorldContextObject, float TimeDilation);
	static float GetGlobalTimeDilation(const UObject* WorldContextObject);
	static double GetTimeSeconds(const UObject* WorldContextObject);
	static double GetUnpausedTimeSeconds(const UObject* WorldContextObject);
	static double GetRealTimeSeconds(const UObject* WorldContextObject);
	static float GetWorldDeltaSeconds(const UObject* WorldContextObject);

	// Deferred spawn under the name the game code calls; FinishSpawningActor completes it.
	static AActor* BeginDeferredActorSpawnFromClass(const UObject* WorldContextObject, UClass* ActorClass, const FTransform& SpawnTransform,
		ESpawnActorCollisionHandlingMethod CollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::Undefined,
		AActor* Owner = nullptr);
	static AActor* FinishSpawningActor(AActor* Actor, const FTransform& SpawnTransform);
};
