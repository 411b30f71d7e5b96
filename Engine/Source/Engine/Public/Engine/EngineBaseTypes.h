// Tick vocabulary shared by the world, actors and components: the kinds of world tick, the tick groups a frame
// runs in order, and the tick-function settings each actor and component carries. Game thread only.
#pragma once

#include "CoreTypes.h"

enum ELevelTick : uint8
{
	// Clocks only: nothing ticks.
	LEVELTICK_TimeOnly = 0,
	LEVELTICK_ViewportsOnly = 1,
	// The normal game tick.
	LEVELTICK_All = 2,
	// The world is paused: only tick functions marked bTickEvenWhenPaused run.
	LEVELTICK_PauseTick = 3,
};

// Groups run one after another within a world tick; every tick function of a group runs before the next group.
enum ETickingGroup : uint8
{
	TG_PrePhysics = 0,
	TG_StartPhysics,
	TG_DuringPhysics,
	TG_EndPhysics,
	TG_PostPhysics,
	TG_PostUpdateWork,
	TG_LastDemotable,
	TG_NewlySpawned,
	TG_MAX,
};

const char* LexToString(ETickingGroup Group);

// Settings and bookkeeping of one tick function (an actor's PrimaryActorTick or a component's
// PrimaryComponentTick). The world reads them every frame; nothing is registered separately.
struct FTickFunction
{
	ETickingGroup TickGroup = TG_PrePhysics;
	// Never ticks when false, whatever SetTickFunctionEnable says. Read when the owner begins play.
	bool bCanEverTick = false;
	// Whether the tick is enabled when the owner begins play.
	bool bStartWithTickEnabled = true;
	bool bTickEvenWhenPaused = false;
	bool bAllowTickOnDedicatedServer = true;
	bool bHighPriority = false;
	// Seconds between ticks; 0 or less ticks every frame. A tick with an interval receives the game time that
	// passed since its previous tick.
	float TickInterval = 0.0f;

	void SetTickFunctionEnable(bool bInEnabled);
	bool IsTickFunctionEnabled() const { return bTickEnabled; }
	// Registered: the owner has begun play and the function may tick (bCanEverTick).
	bool IsTickFunctionRegistered() const { return bRegistered; }
	void UpdateTickIntervalAndCoolDown(float NewTickInterval);

	// World bookkeeping (not for game code).
	// Before registration: enabled explicitly (registration enables when this or bStartWithTickEnabled holds).
	bool bTickEnabled = false;
	bool bRegistered = false;
	// Game time at which an interval tick is next due, and the game time of the last tick.
	double NextDueTime = -1.0;
	double LastTickGameTime = -1.0;
	// The world tick number at registration: a function registered during a tick starts with the next one.
	uint64 RegisteredAtTick = 0;
};

struct FActorTickFunction : FTickFunction
{
};

struct FActorComponentTickFunction : FTickFunction
{
	FActorComponentTickFunction() { TickGroup = TG_DuringPhysics; }
};
