/*
 * Puts AVoxelChunk actors behind the IVoxelChunkActors interface and registers one global instance
 * of itself when the program's statics are initialized. Most calls go straight to the chunk.
 * SetUp, ApplyChunkData and UpdateTypesAndStates combine several chunk calls whose order decides
 * what is shown and how often the mesh is rebuilt.
 */
#include "Voxels/Rendering/VoxelChunkActors.h"

#include "Engine/World.h"
#include "Voxels/Rendering/VoxelChunk.h"

namespace
{
FVoxelChunkActors GChunkActors;
// The comma expression exists to run Register; the bool merely gives it a place at namespace
// scope. GChunkActors is declared above it and so is constructed first.
[[maybe_unused]] const bool bChunkActorsRegistered = (IVoxelChunkActors::Register(GChunkActors), true);
} // namespace

AVoxelChunk* FVoxelChunkActors::Spawn(UWorld& World)
{
	FActorSpawnParameters Parameters;
	// New chunks all start at the origin, where they may overlap, so collision must not stop or
	// shift the spawn. SetUp moves them later.
	Parameters.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
	return World.SpawnActor<AVoxelChunk>(FVector(0.0, 0.0, 0.0), FRotator(0.0, 0.0, 0.0), Parameters);
}

bool FVoxelChunkActors::IsAlive(const AVoxelChunk* Chunk) const
{
	return IsValid(Chunk);
}

void FVoxelChunkActors::Destroy(AVoxelChunk& Chunk)
{
	Chunk.Destroy();
}

void FVoxelChunkActors::SetUp(AVoxelChunk& Chunk, const FVoxelChunkSetUp& SetUp, const std::vector<uint8>& Voxels,
	const std::vector<FChunkVoxelState>* States)
{
	// Initialize comes first because it sizes the grid that UpdateChunk compares against, and it
	// clears the states. The build inside UpdateChunk therefore yields plain cubes, which need
	// neither the atlas manager nor the mesh provider yet.
	Chunk.Initialize(SetUp.X, SetUp.Y, SetUp.Z, SetUp.VoxelSize, SetUp.ChunkEdge);
	Chunk.UpdateChunk(Voxels);
	if (States)
	{
		Chunk.UpdateStates(*States);
	}
	Chunk.UpdateVoxelsAtlas(SetUp.Atlas);
	Chunk.SetAtlasManagerReference(SetUp.AtlasManager);
	Chunk.SetVLOMeshProvider(SetUp.VLOMeshProvider);
	// VLO instances are placed in world space from the root's location, so the actor must stand in its place first.
	Chunk.SetActorLocation(SetUp.Location);
	// Atlas sections and VLO instances come from states, so this build waits until manager,
	// provider and location are set.
	if (Chunk.HasUnbuiltStateChanges())
	{
		Chunk.RebuildMesh();
	}
}

void FVoxelChunkActors::BeginDeferredRebuild(AVoxelChunk& Chunk)
{
	Chunk.BeginDeferredRebuild();
}

void FVoxelChunkActors::EndDeferredRebuild(AVoxelChunk& Chunk)
{
	Chunk.EndDeferredRebuild();
}

// Types go in first, so the map's own voxel types win in the cells it names. Each step may
// rebuild; a deferred stretch around the call joins them.
void FVoxelChunkActors::ApplyChunkData(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels, const FVoxelStatesMap& StatesMap)
{
	Chunk.UpdateChunk(Voxels);
	Chunk.ApplyVoxelStatesMap(StatesMap);
}

void FVoxelChunkActors::UpdateTypesAndStates(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels,
	const std::vector<FChunkVoxelState>& States)
{
	// States go first, so that the rebuild in UpdateChunk already shows them and one build serves
	// both.
	Chunk.UpdateStates(States);
	Chunk.UpdateChunk(Voxels);
	// Unchanged types with new states would otherwise never be shown.
	if (Chunk.HasUnbuiltStateChanges())
	{
		Chunk.RebuildMesh();
	}
}

void FVoxelChunkActors::UpdateVoxels(AVoxelChunk& Chunk, const std::vector<FVoxelListItem>& Voxels)
{
	Chunk.UpdateVoxels(Voxels);
}

void FVoxelChunkActors::UpdateVoxel(AVoxelChunk& Chunk, int32 X, int32 Y, int32 Z, uint8 Voxel)
{
	Chunk.UpdateVoxel(X, Y, Z, Voxel);
}

void FVoxelChunkActors::SetAtlas(AVoxelChunk& Chunk, UTexture* Atlas)
{
	Chunk.UpdateVoxelsAtlas(Atlas);
}

FInt64Vector FVoxelChunkActors::GetCoordinate(const AVoxelChunk& Chunk) const
{
	return Chunk.GetChunkCoordinate();
}

bool FVoxelChunkActors::IsHidden(const AVoxelChunk& Chunk) const
{
	return Chunk.IsChunkHidden();
}

void FVoxelChunkActors::SetHidden(AVoxelChunk& Chunk, bool bHidden)
{
	Chunk.SetChunkHidden(bHidden);
}

void FVoxelChunkActors::MarkStale(AVoxelChunk& Chunk)
{
	Chunk.SetStale(true);
}

void FVoxelChunkActors::ShowAddressBillboard(AVoxelChunk& Chunk, bool bShow)
{
	if (bShow)
	{
		Chunk.AddChunkAddressBillboard();
	}
	else
	{
		Chunk.RemoveChunkAddressBillboard();
	}
}

void FVoxelChunkActors::ShowVoxelBillboards(AVoxelChunk& Chunk, bool bShow)
{
	if (bShow)
	{
		Chunk.AddVoxelBillboards();
	}
	else
	{
		Chunk.RemoveVoxelBillboards();
	}
}

void FVoxelChunkActors::ShowBounds(AVoxelChunk& Chunk, bool bShow)
{
	Chunk.ToggleChunkBounds(bShow);
}
