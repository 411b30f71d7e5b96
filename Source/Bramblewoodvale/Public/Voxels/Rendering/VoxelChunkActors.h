// The chunk actors the voxel world subsystem drives: IVoxelChunkActors over AVoxelChunk. One instance registers
// itself when the game module loads; the world subsystem reaches it through IVoxelChunkActors::Get. Stateless;
// game thread only.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/VoxelChunkActors.h"

class FVoxelChunkActors final : public IVoxelChunkActors
{
public:
	virtual AVoxelChunk* Spawn(UWorld& World) override;
	// Takes a pointer where the other calls about a chunk take a reference, so this is the one
	// question that can be put about a chunk that may be gone. A caller that keeps pointers asks
	// here before it dereferences one for the calls below.
	virtual bool IsAlive(const AVoxelChunk* Chunk) const override;
	virtual void Destroy(AVoxelChunk& Chunk) override;

	// States is a pointer, so a caller can pass null when it has none, while Voxels is required.
	// UpdateTypesAndStates takes both by reference and has no such form.
	virtual void SetUp(AVoxelChunk& Chunk, const FVoxelChunkSetUp& SetUp, const std::vector<uint8>& Voxels,
		const std::vector<FChunkVoxelState>* States) override;
	// Paired with EndDeferredRebuild on the same chunk; the edits to be grouped go between the two
	// calls.
	virtual void BeginDeferredRebuild(AVoxelChunk& Chunk) override;
	virtual void EndDeferredRebuild(AVoxelChunk& Chunk) override;
	virtual void ApplyChunkData(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels, const FVoxelStatesMap& StatesMap) override;
	virtual void UpdateTypesAndStates(AVoxelChunk& Chunk, const std::vector<uint8>& Voxels,
		const std::vector<FChunkVoxelState>& States) override;
	virtual void UpdateVoxels(AVoxelChunk& Chunk, const std::vector<FVoxelListItem>& Voxels) override;
	virtual void UpdateVoxel(AVoxelChunk& Chunk, int32 X, int32 Y, int32 Z, uint8 Voxel) override;
	virtual void SetAtlas(AVoxelChunk& Chunk, UTexture* Atlas) override;

	virtual FInt64Vector GetCoordinate(const AVoxelChunk& Chunk) const override;
	virtual bool IsHidden(const AVoxelChunk& Chunk) const override;
	virtual void SetHidden(AVoxelChunk& Chunk, bool bHidden) override;
	virtual void MarkStale(AVoxelChunk& Chunk) override;

	virtual void ShowAddressBillboard(AVoxelChunk& Chunk, bool bShow) override;
	virtual void ShowVoxelBillboards(AVoxelChunk& Chunk, bool bShow) override;
	virtual void ShowBounds(AVoxelChunk& Chunk, bool bShow) override;
};
