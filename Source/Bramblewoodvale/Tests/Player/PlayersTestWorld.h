// A game world with the voxel world and Troupe's subsystem, a Troupe instance manager drawing the generated crowd
// character and a remote actor manager wired to both, as the content places them; a fake clock; and a pump for the
// game-thread tasks the remote actor manager posts. Game thread.
#pragma once

#include "AnimSequence.h"
#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Player/NonAuthClients/NPC_Manager.h"
#include "Player/NonAuthClients/TroupeInstanceManager.h"
#include "TroupeHumanoid.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <memory>
#include <vector>

class FPlayersTestWorld
{
public:
	explicit FPlayersTestWorld(bool bWithAppearance = true)
	{
		// Far past the clock's origin, where a float would resolve only 2 s.
		Clock = std::make_unique<FFakeClock>(uint64(1000) * 1000000000ull);
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses({});
		static int32 Counter = 0;
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "PlayersTestWorld" + std::to_string(++Counter),
			std::vector<UClass*>{UVoxelWorldSubsystem::StaticClass(), UTroupeWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Voxels = World->GetSubsystem<UVoxelWorldSubsystem>();
		Instances = World->SpawnActor<ATroupeInstanceManager>();
		if (bWithAppearance)
		{
			Assets = FTroupeHumanoid::Build(Instances);
			Instances->RenderParams = {Assets.RenderParams};
			Instances->AnimationMap[ERemoteAnimState::Idle] = Assets.Idle;
			Instances->AnimationMap[ERemoteAnimState::Running] = Assets.Run;
			Instances->AnimationMap[ERemoteAnimState::Walking] = Assets.Walk;
		}
		Remote = World->SpawnActor<ANPC_Manager>();
		Remote->SetTroupeInstanceManager(Instances);
		Remote->SetVoxelWorldController(Voxels);
	}
	~FPlayersTestWorld()
	{
		FTaskGraphInterface::Get().ProcessGameThreadTasks();
		World->DestroyWorld();
		GameInstance->Shutdown();
		GameInstance->ConditionalBeginDestroy();
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
	}
	FPlayersTestWorld(const FPlayersTestWorld&) = delete;
	FPlayersTestWorld& operator=(const FPlayersTestWorld&) = delete;

	ATroupeWorld* Troupe() const { return Instances->GetTroupeWorld(); }
	void Pump() { FTaskGraphInterface::Get().ProcessGameThreadTasks(); }
	void Tick(float DeltaSeconds) { World->Tick(LEVELTICK_All, DeltaSeconds); }

	static FActorUpdateStruct Update(const std::string& Id, const FVector& Position, int64 X = 0, int64 Y = 0, int64 Z = 0)
	{
		FActorUpdateStruct Update;
		Update.UUID = Id;
		Update.ChunkX = X;
		Update.ChunkY = Y;
		Update.ChunkZ = Z;
		Update.State.Position = Position;
		Update.State.bIsNPC = false;
		return Update;
	}

	FVector DrawnLocation(const std::string& Id) const
	{
		const FRemoteInstanceData* Record = Instances->FindRemoteInstance(Id);
		return Record ? Troupe()->SOA.Locations[static_cast<size_t>(Record->InstanceHandle.InstanceIndex)] : FVector(0.0, 0.0, 0.0);
	}

	std::unique_ptr<FFakeClock> Clock;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	UVoxelWorldSubsystem* Voxels = nullptr;
	ATroupeInstanceManager* Instances = nullptr;
	ANPC_Manager* Remote = nullptr;
	FTroupeHumanoidAssets Assets;
};
