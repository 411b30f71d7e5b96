// What the game's content does for the voxel world, in code: places the atlas manager, the VLO mesh provider and
// the origin rebaser with the assets of Content/Assets/VoxelContent.json, hands them and the player to the world
// subsystem, answers atlas requests, and drives UpdateWorld with the player's location. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "GameFramework/Pawn.h"
#include "Voxels/Core/ActorsOriginLocationRebaser.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"
#include "Voxels/Rendering/AtlasManager.h"
#include "Voxels/Rendering/VLOMeshProvider.h"

#include <memory>
#include <string>
#include <unordered_map>

class AActorsOriginLocationRebaser;
class FJsonObject;
class AAtlasManager;
class APawn;
class AVLOMeshProvider;
class UChunkDataManager;
class UGameInstance;
class UVoxelWorldSubsystem;
class UWorld;

class FVoxelContent
{
public:
	static constexpr const char* ContentPath = "Assets/VoxelContent.json";

	static FVoxelContent& Get();

	// Once per session; false with OutError when the world subsystem or the chunk data manager is missing.
	bool Wire(UGameInstance* GameInstance, UWorld* World, APawn* Player, std::string& OutError);
	// UpdateWorld with the player's location (every frame, from the voxel steps).
	void Tick();

	UVoxelWorldSubsystem* GetVoxelWorld() const { return VoxelWorld.Get(); }
	UChunkDataManager* GetChunkDataManager() const { return ChunkDataManager.Get(); }
	APawn* GetPlayer() const { return Player.Get(); }
	int32 GetOriginRebases() const { return OriginRebases; }

	// Chunk actors of the 7 x 7 x 7 cube around Center that hold data, and how many of the non-empty ones are meshed.
	struct FCubeCount
	{
		int32 Loaded = 0;
		int32 NonEmpty = 0;
		int32 Meshed = 0;
		int64 Faces = 0;
	};
	FCubeCount CountCube(const FInt64Vector& Center) const;
	// "279 of 343 chunks loaded, 120 of 196 meshed; chunk files failed: 64 with HTTP 500", for a step's timeout.
	std::string DescribeCube(const FInt64Vector& Center, UGameInstance* GameInstance) const;
	// The content-delivery service's failures by cause, as {cause: count}; empty when none.
	static std::shared_ptr<FJsonObject> GetChunkFileFailures(UGameInstance* GameInstance);

private:
	void LoadAtlas(AAtlasManager& Manager, int64 AtlasID);

	TWeakObjectPtr<UVoxelWorldSubsystem> VoxelWorld;
	TWeakObjectPtr<UChunkDataManager> ChunkDataManager;
	TWeakObjectPtr<APawn> Player;
	TWeakObjectPtr<AAtlasManager> AtlasManager;
	TWeakObjectPtr<AVLOMeshProvider> VLOMeshProvider;
	TWeakObjectPtr<AActorsOriginLocationRebaser> Rebaser;
	std::unordered_map<int64, std::string> AtlasPaths;
	int32 OriginRebases = 0;
	bool bWired = false;
};
