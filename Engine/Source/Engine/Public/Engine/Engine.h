// The engine object: the list of worlds it ticks, the frame (begin-frame delegate, game-thread tasks, world
// ticks, end-frame delegate), the render delegates and the world lookup of context objects. The client makes
// one and sets GEngine; tests may make their own. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <vector>

class FRDGBuilder;
class UGameInstance;
class UWorld;

enum class EGetWorldErrorMode : uint8
{
	ReturnNull,
	LogAndReturnNull,
	Assert,
};

// Set by whoever runs the engine (the client) after it made its UEngine; null before and after. A module
// started after engine initialisation checks GEngine && GEngine->IsInitialized().
class UEngine;
extern UEngine* GEngine;
// Frames completed by UEngine::Tick since start.
extern uint64 GFrameCounter;

class UEngine : public UObject
{
	GENERATED_CLASS(UEngine, UObject)

public:
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnRenderDelegateEx, FRDGBuilder&);

	UEngine();
	virtual ~UEngine() override;

	// Marks the engine initialised and broadcasts FCoreDelegates::OnPostEngineInit (once).
	void Init();
	bool IsInitialized() const { return bInitialized; }
	// Broadcast FCoreDelegates::OnEnginePreExit; the client calls it at the start of its exit.
	void PreExit();

	// Worlds ticked by TickWorlds, in the order added.
	void AddWorld(UWorld* World);
	void RemoveWorld(UWorld* World);
	const std::vector<UWorld*>& GetWorlds() const { return Worlds; }

	// One frame: BeginFrame, TickWorlds(DeltaSeconds), EndFrame.
	void Tick(float DeltaSeconds);
	// FCoreDelegates::OnBeginFrame, then the queued game-thread tasks.
	void BeginFrame();
	// UWorld::Tick(LEVELTICK_All, DeltaSeconds) of every world in order (paused worlds tick as paused).
	void TickWorlds(float DeltaSeconds);
	// FCoreDelegates::OnEndFrame, then GFrameCounter + 1.
	void EndFrame();

	// The world an object belongs to: the object itself when it is a world, else its GetWorld, else the
	// first world in its outer chain.
	UWorld* GetWorldFromContextObject(const UObject* Object, EGetWorldErrorMode ErrorMode = EGetWorldErrorMode::ReturnNull) const;
	static UWorld* FindWorldOf(const UObject* Object);

	// Render-thread delegates around every scene render; the render layer broadcasts them.
	FOnRenderDelegateEx& GetPreRenderDelegateEx() { return PreRenderDelegateEx; }
	FOnRenderDelegateEx& GetPostRenderDelegateEx() { return PostRenderDelegateEx; }

	UGameInstance* GameInstance = nullptr;

private:
	std::vector<UWorld*> Worlds;
	FOnRenderDelegateEx PreRenderDelegateEx;
	FOnRenderDelegateEx PostRenderDelegateEx;
	bool bInitialized = false;
};
