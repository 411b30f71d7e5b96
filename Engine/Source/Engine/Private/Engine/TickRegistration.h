// Registering and unregistering a tick function when its owner begins and ends play (module-private).
#pragma once

#include "Engine/EngineBaseTypes.h"
#include "Engine/World.h"

inline void RegisterTickFunction(FTickFunction& Function, const UWorld* World)
{
	if (Function.bRegistered)
	{
		return;
	}
	Function.bRegistered = Function.bCanEverTick;
	Function.bTickEnabled = Function.bStartWithTickEnabled || Function.bTickEnabled;
	Function.RegisteredAtTick = World ? World->GetFrameCount() : 0;
	const double Now = World ? World->GetTimeSeconds() : 0.0;
	Function.LastTickGameTime = Now;
	Function.NextDueTime = Function.TickInterval > 0.0f ? Now + Function.TickInterval : -1.0;
}

inline void UnregisterTickFunction(FTickFunction& Function)
{
	Function.bRegistered = false;
}
