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

#include <array>
#include <map>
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
	// UpdateWorld with the player's location (every frame, from the voxel steps); when the world has asked for a
	// new cube (and so begun to let the chunks beyond the load distance go), a heap trim.
	void Tick();

	UVoxelWorldSubsystem* GetVoxelWorld() const { return VoxelWorld.Get(); }
	UChunkDataManager* GetChunkDataManager() const { return ChunkDataManager.Get(); }
	APawn* GetPlayer() const { return Player.Get(); }
	int32 GetOriginRebases() const { return OriginRebases; }

	// Voxel changes the relay announced (message 53, other players' edits and our own): how many there were, and
	// how many of them landed in a chunk this client holds. Per voxel: the last type announced and whether the
	// chunk showed it right after.
	struct FAnnouncedEdit
	{
		uint8 VoxelType = 0;
		bool bShown = false;
		int32 Count = 0;
	};
	int32 GetEditsAnnounced() const { return EditsAnnounced; }
	int32 GetEditsShown() const { return EditsShown; }
	// The last change announced for that voxel of that chunk; Count 0 when none was.
	FAnnouncedEdit GetAnnouncedEdit(const FInt64Vector& Chunk, const FIntVector& Voxel) const;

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
	void TrimHeapAfterUnloads(const UVoxelWorldSubsystem& Voxels);
	void ShowAnnouncedEdit(int64 Cx, int64 Cy, int64 Cz, int32 Vx, int32 Vy, int32 Vz, uint8 VoxelType, const FVoxelState& State,
		bool bHasState);

	TWeakObjectPtr<UVoxelWorldSubsystem> VoxelWorld;
	TWeakObjectPtr<UChunkDataManager> ChunkDataManager;
	TWeakObjectPtr<APawn> Player;
	TWeakObjectPtr<AAtlasManager> AtlasManager;
	TWeakObjectPtr<AVLOMeshProvider> VLOMeshProvider;
	TWeakObjectPtr<AActorsOriginLocationRebaser> Rebaser;
	std::unordered_map<int64, std::string> AtlasPaths;
	int32 OriginRebases = 0;
	int32 EditsAnnounced = 0;
	int32 EditsShown = 0;
	// Keyed by chunk X, Y, Z and voxel X, Y, Z.
	std::map<std::array<int64, 6>, FAnnouncedEdit> AnnouncedEdits;
	bool bWired = false;
	int32 CubeRequestsAtTrim = 0;
};
