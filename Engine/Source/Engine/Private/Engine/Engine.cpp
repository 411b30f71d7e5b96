/*
 * Runs the frame loop over a list of worlds and finds the world an object belongs to. Tick calls
 * BeginFrame, TickWorlds and EndFrame in that order, so queued game thread tasks run before the
 * worlds advance, and GFrameCounter rises after the end-of-frame listeners have run.
 */
#include "Engine/Engine.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/World.h"
#include "EngineLog.h"
#include "Misc/AssertionMacros.h"
#include "Misc/CoreDelegates.h"

#include <algorithm>

IMPLEMENT_CLASS(UEngine);

UEngine* GEngine = nullptr;
uint64 GFrameCounter = 0;

UEngine::UEngine() = default;

UEngine::~UEngine()
{
	// Another engine may have become the global one, and its pointer must survive this destructor.
	if (GEngine == this)
	{
		GEngine = nullptr;
	}
}

void UEngine::Init()
{
	if (bInitialized)
	{
		return;
	}
	// Set before the broadcast so that a listener calling Init again returns at once.
	bInitialized = true;
	FCoreDelegates::OnPostEngineInit.Broadcast();
}

void UEngine::PreExit()
{
	FCoreDelegates::OnEnginePreExit.Broadcast();
}

void UEngine::AddWorld(UWorld* World)
{
	if (World != nullptr && std::find(Worlds.begin(), Worlds.end(), World) == Worlds.end())
	{
		Worlds.push_back(World);
	}
}

void UEngine::RemoveWorld(UWorld* World)
{
	std::erase(Worlds, World);
}

void UEngine::Tick(float DeltaSeconds)
{
	BeginFrame();
	TickWorlds(DeltaSeconds);
	EndFrame();
}

void UEngine::BeginFrame()
{
	FCoreDelegates::OnBeginFrame.Broadcast();
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
}

void UEngine::TickWorlds(float DeltaSeconds)
{
	// The loop walks a copy because a world's tick may add or remove worlds; one added now waits
	// for the next call.
	for (UWorld* World : std::vector<UWorld*>(Worlds))
	{
		if (IsValid(World) && std::find(Worlds.begin(), Worlds.end(), World) != Worlds.end())
		{
			World->Tick(LEVELTICK_All, DeltaSeconds);
		}
	}
}

void UEngine::EndFrame()
{
	FCoreDelegates::OnEndFrame.Broadcast();
	++GFrameCounter;
}

UWorld* UEngine::FindWorldOf(const UObject* Object)
{
	if (Object == nullptr)
	{
		return nullptr;
	}
	// A world is its own answer; otherwise the object's GetWorld comes before the search through
	// its outers.
	if (UWorld* World = Cast<UWorld>(const_cast<UObject*>(Object)))
	{
		return World;
	}
	if (UWorld* World = Object->GetWorld())
	{
		return World;
	}
	return Object->GetTypedOuter<UWorld>();
}

UWorld* UEngine::GetWorldFromContextObject(const UObject* Object, EGetWorldErrorMode ErrorMode) const
{
	UWorld* World = FindWorldOf(Object);
	if (World == nullptr)
	{
		switch (ErrorMode)
		{
		case EGetWorldErrorMode::ReturnNull: break;
		case EGetWorldErrorMode::LogAndReturnNull:
			UE_LOG(LogEngine, Warning, "No world for context object %s", Object ? Object->GetName() : std::string("(null)"));
			break;
		case EGetWorldErrorMode::Assert: checkf(World != nullptr, "No world for the context object"); break;
		}
	}
	return World;
}
