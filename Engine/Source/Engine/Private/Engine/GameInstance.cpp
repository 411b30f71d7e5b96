/*
 * Starts and stops a subsystem collection and keeps the link to a world. Init and
 * InitWithSubsystemClasses share one flag, so whichever runs first wins until Shutdown clears it.
 */
#include "Engine/GameInstance.h"

#include "Engine/World.h"
#include "EngineLog.h"
#include "GameFramework/PlayerController.h"

IMPLEMENT_CLASS(UGameInstance);

UGameInstance::UGameInstance() : SubsystemCollection(UGameInstanceSubsystem::StaticClass()) {}

UGameInstance::~UGameInstance() = default;

void UGameInstance::Init()
{
	if (bInitialized)
	{
		return;
	}
	bInitialized = true;
	SubsystemCollection.Initialize(this);
	UE_LOG(LogEngine, Log, "Game instance started with %d subsystem(s)", static_cast<int32>(SubsystemCollection.GetAll().size()));
}

void UGameInstance::InitWithSubsystemClasses(const std::vector<UClass*>& SubsystemClasses)
{
	if (bInitialized)
	{
		return;
	}
	bInitialized = true;
	SubsystemCollection.Initialize(this, SubsystemClasses);
}

void UGameInstance::Shutdown()
{
	if (!bInitialized)
	{
		return;
	}
	SubsystemCollection.Deinitialize();
	// Cleared after the subsystems are gone, which lets either Init function start the instance
	// again.
	bInitialized = false;
}

APlayerController* UGameInstance::GetFirstLocalPlayerController() const
{
	// The result is null while no world is set or the world has no live controller.
	return World ? World->GetFirstPlayerController() : nullptr;
}

void UGameInstance::BeginDestroy()
{
	// A world that outlives its game instance must not keep pointing at it.
	if (World != nullptr && World->OwningGameInstance == this)
	{
		World->OwningGameInstance = nullptr;
	}
	World = nullptr;
	Super::BeginDestroy();
}
