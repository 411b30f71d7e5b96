// A game instance with the voxel pipeline's subsystems and a game world with the voxel world subsystem, for the
// voxel tests. Game thread.
#pragma once

#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"

#include <vector>

// Builds the game instance first, because the world is created with it, and looks both subsystems
// up only after BeginPlay. The public pointers are for use while the fixture lives, since its
// destructor tears down what they point to.
class FVoxelTestWorld
{
public:
	// A caller's list replaces the default instead of adding to it, so it must include
	// UChunkDataManager if the test uses Manager.
	explicit FVoxelTestWorld(std::vector<UClass*> GameInstanceSubsystems = {UChunkDataManager::StaticClass()})
	{
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses(GameInstanceSubsystems);
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "VoxelTestWorld",
			std::vector<UClass*>{UVoxelWorldSubsystem::StaticClass()});
		World->BeginPlay();
		VoxelWorld = World->GetSubsystem<UVoxelWorldSubsystem>();
		Manager = GameInstance->GetSubsystem<UChunkDataManager>();
	}
	~FVoxelTestWorld()
	{
		// The game instance shuts down while the world still exists, and its own destruction
		// begins only after the world is gone.
		GameInstance->Shutdown();
		World->DestroyWorld();
		GameInstance->ConditionalBeginDestroy();
	}
	FVoxelTestWorld(const FVoxelTestWorld&) = delete;
	FVoxelTestWorld& operator=(const FVoxelTestWorld&) = delete;

	void Tick(float DeltaSeconds = 0.016f) { World->Tick(LEVELTICK_All, DeltaSeconds); }

	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	UVoxelWorldSubsystem* VoxelWorld = nullptr;
	UChunkDataManager* Manager = nullptr;
};
