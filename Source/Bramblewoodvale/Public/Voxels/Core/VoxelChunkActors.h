// What the voxel world subsystem does to its chunk actors: spawn, set up, feed with types and states, edit, show or
// hide, label and destroy them. Declared here so the world subsystem includes nothing of Voxels/Rendering; the
// chunk actor's side implements it (FVoxelChunkActors) and registers that implementation when the game module
// loads, and the world subsystem calls whatever is registered. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/VoxelWorldRecords.h"

#include <vector>

class AAtlasManager;
class AVLOMeshProvider;
class AVoxelChunk;
class UTexture;
class UWorld;

// Where a new chunk actor stands and what it refers to.
struct FVoxelChunkSetUp
{
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;
	float VoxelSize = 100.0f;
	int32 ChunkEdge = 16;
	// The actor's location in the world's local frame.
	FVector Location = FVector(0.0, 0.0, 0.0);
	UTexture* Atlas = nullptr;
	AAtlasManager* AtlasManager = nullptr;
	AVLOMeshProvider* VLOMeshProvider = nullptr;
};

class IVoxelChunkActors
{
public:
	virtual ~IVoxelChunkActors() = default;

	// A new chunk actor at World's origin, spawned whatever stands there; null when World spawns none.
	virtual AVoxelChunk* Spawn(UWorld& World) = 0;
	// False for null and for a chunk destroyed (or on its way out).
	virtual bool IsAlive(const AVoxelChunk* Chunk) const = 0;
	virtual void Destroy(AVoxelChunk& Chunk) = 0;

	// Initialises, references and places a new chunk with its types and, when given, its states. Called between
	// BeginDeferredRebuild and EndDeferredRebuild, so the chunk is meshed once, with everything in place.
	virtual void SetUp(AVoxelChunk& Chunk, const FVoxelChunkSetUp& SetUp, const std::vector<uint8>& Voxels,
		const std::vector<FChunkVoxelState>* States) = 0;
	// Rebuilds asked for in between (nested) collapse into one at the outermost end.
	virtual void BeginDeferredRebuild(AVoxelChunk& Chunk) = 0;
	virtual void EndDeferredRebuild(AVoxelChunk& Chunk) = 0;
	// The types and state map of merged chunk data.
	virtual void ApplyChunkData(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels, const FVoxelStatesMap& StatesMap) = 0;
	// New states, then new types; states changed under unchanged types are shown too.
	virtual void UpdateTypesAndStates(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels,
		const std::vector<FChunkVoxelState>& States) = 0;
	virtual void UpdateVoxels(AVoxelChunk& Chunk, const std::vector<FVoxelListItem>& Voxels) = 0;
	virtual void UpdateVoxel(AVoxelChunk& Chunk, int32 X, int32 Y, int32 Z, uint8 Voxel) = 0;
	virtual void SetAtlas(AVoxelChunk& Chunk, UTexture* Atlas) = 0;

	virtual FInt64Vector GetCoordinate(const AVoxelChunk& Chunk) const = 0;
	virtual bool IsHidden(const AVoxelChunk& Chunk) const = 0;
	virtual void SetHidden(AVoxelChunk& Chunk, bool bHidden) = 0;
	virtual void MarkStale(AVoxelChunk& Chunk) = 0;

	virtual void ShowAddressBillboard(AVoxelChunk& Chunk, bool bShow) = 0;
	virtual void ShowVoxelBillboards(AVoxelChunk& Chunk, bool bShow) = 0;
	virtual void ShowBounds(AVoxelChunk& Chunk, bool bShow) = 0;

	// Made the implementation every world subsystem uses; the chunk actor's side calls it from a static
	// initialiser, before any world exists.
	static void Register(IVoxelChunkActors& Actors);
	// The registered implementation; a module without one is built wrong, and stops here.
	static IVoxelChunkActors& Get();
};
