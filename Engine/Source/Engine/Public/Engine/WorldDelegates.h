// Process-wide world events: creation, initialisation, cleanup, the phases of every world tick and origin
// shifts. Broadcast by UWorld on the game thread; handlers are added with the handle-returning Add* calls and
// removed with Remove(Handle).
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/EngineBaseTypes.h"

class UWorld;

class FWorldDelegates
{
public:
	DECLARE_MULTICAST_DELEGATE_OneParam(FWorldEvent, UWorld*);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FWorldCleanupEvent, UWorld*, bool /*bSessionEnded*/, bool /*bCleanupResources*/);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWorldTickStart, UWorld*, ELevelTick, float);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWorldTickEnd, UWorld*, ELevelTick, float);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWorldPreActorTick, UWorld*, ELevelTick, float);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWorldPostActorTick, UWorld*, ELevelTick, float);
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnWorldPreSendAllEndOfFrameUpdates, UWorld*);
	DECLARE_MULTICAST_DELEGATE_ThreeParams(FWorldOriginOffsetEvent, UWorld*, FIntVector /*Src*/, FIntVector /*Dst*/);

	// After a world object exists, before its subsystems.
	static FWorldEvent OnPostWorldCreation;
	// After the world's subsystems were initialised (Initialize, then PostInitialize).
	static FWorldEvent OnPostWorldInitialization;
	// When the world begins play, after the subsystems' OnWorldBeginPlay and the actors' BeginPlay.
	static FWorldEvent OnWorldBeginPlay;
	// While the world is torn down: actors have ended play, subsystems are still there.
	static FWorldCleanupEvent OnWorldCleanup;
	static FWorldCleanupEvent OnPostWorldCleanup;
	// Just before the world object is freed.
	static FWorldEvent OnPreWorldFinishDestroy;

	// The phases of UWorld::Tick, in this order (see World.h).
	static FOnWorldTickStart OnWorldTickStart;
	static FOnWorldPreActorTick OnWorldPreActorTick;
	static FOnWorldPostActorTick OnWorldPostActorTick;
	static FOnWorldPreSendAllEndOfFrameUpdates OnWorldPreSendAllEndOfFrameUpdates;
	static FOnWorldTickEnd OnWorldTickEnd;

	// Around an applied origin shift (a refused one broadcasts neither).
	static FWorldOriginOffsetEvent OnPreWorldOriginOffset;
	static FWorldOriginOffsetEvent OnPostWorldOriginOffset;
};
