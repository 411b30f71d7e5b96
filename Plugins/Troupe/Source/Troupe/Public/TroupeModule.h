// The runtime module "Troupe": maps the plugin's shader folder, and hooks the engine loop's frame, render and world
// events that drive the per-frame passes of each game world's primary ATroupeWorld. Created by the module manager;
// every hook runs on the game thread except the two render delegates.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Engine/EngineBaseTypes.h"
#include "Modules/ModuleInterface.h"
#include "UObject/WeakObjectPtr.h"

class FRDGBuilder;
class UEngine;
class UWorld;

class FTroupeModule : public IModuleInterface
{
public:
	void StartupModule() override;
	void ShutdownModule() override;

	// Binds every engine, frame and world hook once; StartupModule calls it at once when the engine is already
	// initialised, else when it finishes initialising.
	void RegisterWorldDelegates();
	bool AreWorldDelegatesRegistered() const { return bWorldDelegatesRegistered; }

	static void ResetTransitionBudget();
	static void RecycleInstanceBufferPools(FRDGBuilder& GraphBuilder);
	static void OnWorldTickStartOrEnd(UWorld* World);
	static void OnWorldPreActorTick(UWorld* World, ELevelTick TickType, float DeltaSeconds);
	static void OnWorldPostActorTick(UWorld* World, ELevelTick TickType, float DeltaSeconds);

private:
	// World-event registrations, in registration order: pre-send end-of-frame updates, tick start, tick end,
	// pre-actor tick, post-actor tick.
	FDelegateHandle PreSendEndOfFrameUpdatesHandle;
	FDelegateHandle TickStartHandle;
	FDelegateHandle TickEndHandle;
	FDelegateHandle PreActorTickHandle;
	FDelegateHandle PostActorTickHandle;
	// The other bindings, removed at shut-down as well so nothing calls into an unloaded module.
	FDelegateHandle PostEngineInitHandle;
	FDelegateHandle BeginFrameHandle;
	FDelegateHandle EndFrameHandle;
	FDelegateHandle PreRenderHandle;
	FDelegateHandle PostRenderHandle;
	TWeakObjectPtr<UEngine> BoundEngine;
	bool bWorldDelegatesRegistered = false;
};
