// The per-world owner of the voxel world around the local player: the map from chunk coordinates to chunk
// actors, the origin offset that ties the local frame to global chunk coordinates, and the distances that decide
// which chunks are shown, kept or destroyed. The content calls UpdateWorld with the player's position every frame;
// the chunk source (the chunk data manager) hands batches of chunk contents to UpdateChunks. The chunk actors are
// spawned and driven through IVoxelChunkActors, so this layer only ever holds pointers to them. Game thread only,
// except the chunk-cube request, which runs on a background task.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/WorldSubsystem.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/VoxelWorldRecords.h"

#include <mutex>
#include <unordered_map>
#include <vector>

class AAtlasManager;
class APawn;
class AVLOMeshProvider;
class AVoxelChunk;
class IChunkSource;
class UChunkServiceSubsystem;
class UTexture;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(FOnLoadSection, int64, X0, int64, Y0, int64, Z0, int64, X1, int64, Y1, int64, Z1);
DECLARE_DYNAMIC_MULTICAST_DELEGATE(FOnOriginRebased);

class UVoxelWorldSubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UVoxelWorldSubsystem, UWorldSubsystem)

public:
	static constexpr float ChunkVoxelSize = 100.0f;
	static constexpr int32 ChunkEdge = 16;
	// The request cube spans -3..3 chunks around its centre; a new one is asked for beyond 3 chunks of the last.
	static constexpr int64 CubeRadius = 3;
	static constexpr int32 MaxLoadDistance = 100;
	static constexpr int64 StaleDistance = 8;

	UVoxelWorldSubsystem();

	FOnLoadSection OnLoadSection;
	UTexture* CurrentTextureAtlas = nullptr;
	FOnOriginRebased OnOriginRebased;
	std::unordered_map<FChunkCoordinate, AVoxelChunk*> VoxelChunks;
	int32 RenderDistance = 7;
	int32 LoadDistance = 7;
	AVoxelChunk* CurrentChunk = nullptr;
	FInt64Vector CurrentChunkCoord = FInt64Vector(0, 0, 0);
	bool bVoxelBillboardsEnabled = false;
	FInt64Vector OriginOffset = FInt64Vector(0, 0, 0);
	APawn* Player = nullptr;
	AAtlasManager* AtlasManager = nullptr;
	AVLOMeshProvider* VLOMeshProvider = nullptr;
	FInt64Vector LastRequestedCenterChunk = FInt64Vector(0, 0, 0);
	std::vector<FInt64Vector> ChunksToLoad;
	UChunkServiceSubsystem* ChunkServiceSubsystem = nullptr;

	// The published origin offset, copied whole under its lock (three values a worker must never see half-moved).
	mutable std::mutex OriginSnapshotLock;
	FInt64Vector OriginSnapshot = FInt64Vector(0, 0, 0); // guarded by OriginSnapshotLock

	// Empties the chunk map (the actors stay with the world).
	virtual void Deinitialize() override;

	void UpdateWorld(const FVector& PlayerWorldLocation);
	void UpdateChunks(std::vector<FChunkDataContainer>& NewChunksData);
	void UnloadFarChunks();
	void UnloadAllChunks();
	void RequestChunksAround(const FInt64Vector& CenterChunk, int32 Radius);
	void TeleportToChunk(int64 X, int64 Y, int64 Z);
	AVoxelChunk* CreateVoxelChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels, const std::vector<FChunkVoxelState>& States);
	AVoxelChunk* CreateVoxelCube(int64 X, int64 Y, int64 Z, uint8 Voxel);
	AVoxelChunk* UpdateChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels, const std::vector<FChunkVoxelState>& States);
	AVoxelChunk* UpdateVoxels(int64 X, int64 Y, int64 Z, const std::vector<FVoxelListItem>& Voxels);
	void UpdateVoxelAtWorldCoord(const FVector& WorldLocation, uint8 Voxel);
	AVoxelChunk* GetChunk(int64 X, int64 Y, int64 Z) const;
	AVoxelChunk* GetChunkAtWorldCoord(const FVector& WorldLocation) const;
	std::vector<uint8> GetFullArray(uint8 Voxel) const;
	void UpdateTextureAtlas(UTexture* TextureAtlas);
	void SetReferences(APawn* PawnReference, UTexture* DefaultAtlas);
	void SetAtlasManager(AAtlasManager* InAtlasManager) { AtlasManager = InAtlasManager; }
	AAtlasManager* GetAtlasManager() const { return AtlasManager; }
	void SetVLOMeshProvider(AVLOMeshProvider* InProvider) { VLOMeshProvider = InProvider; }
	void SetCurrentChunk(AVoxelChunk* Chunk);
	void SetRenderDistance(int32 Distance);
	void SetLoadDistance(int32 Distance);
	void ToggleChunkBillboards(bool bEnable);
	void ToggleChunkGridLines(bool bEnable);
	void ToggleVoxelBillboards(bool bEnable);
	bool ValidateOriginChunks() const;
	// Where chunk data is asked for: an object that is an IChunkSource, held weakly so a source shut down before
	// the world is never called. Unset (or gone), the source is found among the game instance's subsystems.
	void SetChunkSource(UObject* InSource) { ChunkSource = InSource; }

	void CalculateChunkCoordinatesAtWorldLocation(const FVector& WorldLocation, int64& X, int64& Y, int64& Z) const;
	FVector CalculateChunkWorldPositionOrigin(int64 X, int64 Y, int64 Z) const;
	bool ChunkCoordsInRange(int64 X, int64 Y, int64 Z) const;
	FCurrentLocation GetLocationString(const FVector& WorldLocation) const;
	FOriginOffset GetOriginOffset() const;
	// OriginOffset as last published by the game thread, read whole from any thread (workers turning chunk-relative
	// positions into world positions while the origin moves). PublishOriginOffset is called wherever the offset
	// changes; code that sets OriginOffset directly publishes it itself.
	FInt64Vector GetOriginOffsetSnapshot() const;
	void PublishOriginOffset();
	// The same conversions from the published offset; any thread.
	FVector CalculateChunkWorldPositionOriginSnapshot(int64 X, int64 Y, int64 Z) const;
	FInt64Vector CalculateChunkCoordinatesAtWorldLocationSnapshot(const FVector& WorldLocation) const;

	std::vector<FChunkData> CalculateAllChunkCoordinates(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax) const;
	std::vector<uint8> GenerateVoxelsWithPerlinNoise(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax,
		uint8 VoxelType, float FrequencyInput, float AmplitudeInput, float ThresholdInput, int32 SeedValue) const;
	std::vector<FChunkData> PopulateChunksFromPerlinNoise(const std::vector<uint8>& GeneratedVoxels, int64 Xmin, int64 Ymin, int64 Zmin,
		int64 Xmax, int64 Ymax, int64 Zmax) const;

	// The 343 coordinates of the cube around Center (dx outermost, dz innermost).
	static std::vector<FInt64Vector> MakeCubeCoordinates(const FInt64Vector& Center);
	int32 GetNumChunks() const { return static_cast<int32>(VoxelChunks.size()); }
	// Number of chunk-cube requests launched so far.
	int32 GetNumCubeRequests() const { return NumCubeRequests; }

private:
	// The chunk source set, else the game instance's subsystem that is one, else null.
	IChunkSource* GetChunkSource() const;
	AVoxelChunk* SpawnChunkActor();
	// Initialises, references and places a new chunk actor; its one rebuild comes at the caller's EndDeferredRebuild.
	void SetUpNewChunk(AVoxelChunk& Chunk, int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels,
		const std::vector<FChunkVoxelState>* States);
	void ForgetCurrentChunkIf(const AVoxelChunk* Chunk);

	int32 NumCubeRequests = 0;
	TWeakObjectPtr<UObject> ChunkSource;
};
