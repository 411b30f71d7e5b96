// The actor that holds and shows one chunk: 16 x 16 x 16 voxel types with one state each, the procedural mesh of
// their visible faces ("GeneratedVoxelMesh", its root), instanced meshes of its separately drawn voxels and
// optional debug labels. Spawned, placed, updated, hidden and destroyed by the voxel world subsystem; edited by the
// content. Game thread only.
//
// Every voxel access checks each coordinate against the chunk's edge, so coordinates from any source (negative,
// 16 or more) never reach another voxel or memory outside the arrays.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/VoxelWorldRecords.h"
#include "Voxels/Rendering/VoxelMesher.h"

#include <map>
#include <unordered_map>
#include <vector>

class AAtlasManager;
class AVLOMeshProvider;
class UInstancedStaticMeshComponent;
class UMaterialInstanceDynamic;
class UMaterialInterface;
class UProceduralMeshComponent;
class UStaticMesh;
class UTextRenderComponent;
class UTexture;

class AVoxelChunk : public AActor
{
	GENERATED_CLASS(AVoxelChunk, AActor)

public:
	static constexpr const char* VoxelMaterialPath = "/Game/Assets/Materials/MI_NewVoxelMaterial.MI_NewVoxelMaterial";
	static constexpr const char* TextureAtlasParameter = "TextureAtlas";

	AVoxelChunk();

	UProceduralMeshComponent* mesh = nullptr;
	// Section 0's material (made in BeginPlay).
	UMaterialInstanceDynamic* DynamicMaterialInstance = nullptr;
	UMaterialInstanceDynamic* DynamicColorMaterialInstance = nullptr;
	AVLOMeshProvider* VLOMeshProvider = nullptr;
	std::map<uint8, UInstancedStaticMeshComponent*> VLOInstancedMeshes;
	UTextRenderComponent* ChunkAddressText = nullptr;
	std::vector<UTextRenderComponent*> VoxelBillboards;
	// One state per voxel once any voxel of the chunk has one set; empty (every voxel default) until then.
	std::vector<FVoxelState> VoxelStates;
	AAtlasManager* AtlasManager = nullptr;
	UMaterialInterface* MaterialInstance = nullptr;
	std::vector<FVector> CalculatedNormals;
	std::vector<FProcMeshTangent> CalculatedTangents;

	virtual void BeginPlay() override;
	virtual void Tick(float DeltaSeconds) override;

	void Initialize(int64 InCX, int64 InCY, int64 InCZ, float InVoxelSize, int32 InChunkSize);
	void UpdateChunk(const std::vector<uint8>& Voxels);
	void UpdateStates(const std::vector<FChunkVoxelState>& States);
	void UpdateVoxel(int32 X, int32 Y, int32 Z, uint8 VoxelType);
	void UpdateVoxelWithState(int32 X, int32 Y, int32 Z, uint8 VoxelType, const FVoxelState& State);
	void UpdateVoxelAtWorldCoords(const FVector& WorldLocation, uint8 VoxelType);
	void UpdateVoxels(const std::vector<FVoxelListItem>& Voxels);
	void ApplyVoxelStatesMap(const FVoxelStatesMap& StatesMap);
	void FillChunk(uint8 VoxelType);
	void ChangeAtlasType(int32 X, int32 Y, int32 Z, int64 AtlasType);
	void CycleFaceOneDirection(int32 X, int32 Y, int32 Z);
	void RotateVoxel(int32 X, int32 Y, int32 Z);

	uint8 GetVoxel(int32 X, int32 Y, int32 Z) const;
	std::vector<uint8> GetVoxelArray() const { return VoxelTypes; }
	// The default state for coordinates outside the chunk.
	FVoxelState GetVoxelState(int32 X, int32 Y, int32 Z) const;
	bool IsNonStandardVoxel(int32 X, int32 Y, int32 Z) const;
	bool IsVLOAtPosition(int32 X, int32 Y, int32 Z) const;
	float GetOcclusionLvl() const { return OcclusionLvl; }

	void SetChunkHidden(bool bHidden);
	bool IsChunkHidden() const { return bChunkHidden; }
	void SetStale(bool bInStale) { bStale = bInStale; }
	bool IsStale() const { return bStale; }
	void ToggleChunkBounds(bool bEnable) { bShowBounds = bEnable; }
	bool AreChunkBoundsShown() const { return bShowBounds; }

	void SetVLOMeshProvider(AVLOMeshProvider* InProvider) { VLOMeshProvider = InProvider; }
	AVLOMeshProvider* GetVLOMeshProvider() const { return VLOMeshProvider; }
	void SetAtlasManagerReference(AAtlasManager* InAtlasManger);

	void AddChunkAddressBillboard();
	void RemoveChunkAddressBillboard();
	void AddVoxelBillboards();
	void RemoveVoxelBillboards();

	// Section 0's "TextureAtlas" parameter.
	void UpdateVoxelsAtlas(UTexture* TextureAtlas);
	// Bound to the atlas manager's OnAtlasLoaded: rebuilds so sections whose atlas was missing get it.
	void HandleAtlasOverrides(UTexture* InAtlas);

	void RebuildMesh();
	static FRotator MakeVoxelRotation(uint8 FaceOneDirection, uint8 Rotation)
	{
		return FVoxelMesher::MakeVoxelRotation(FaceOneDirection, Rotation);
	}
	UInstancedStaticMeshComponent* GetOrCreateVLOInstancedMesh(uint8 VoxelType, UStaticMesh* Mesh);
	void ClearVLOInstances();

	// Rebuilds asked for between Begin and End (nested) collapse into one at the outermost End, so a chunk set up
	// in several steps is meshed once, after everything it needs (place, atlas manager, VLO provider) is there.
	void BeginDeferredRebuild();
	void EndDeferredRebuild();
	// States changed by UpdateStates (which does not rebuild) since the last rebuild.
	bool HasUnbuiltStateChanges() const { return bStatesChangedSinceRebuild; }

	int64 GetChunkX() const { return CX; }
	int64 GetChunkY() const { return CY; }
	int64 GetChunkZ() const { return CZ; }
	FInt64Vector GetChunkCoordinate() const { return FInt64Vector(CX, CY, CZ); }
	bool IsInitialized() const { return bInitialized; }
	int32 GetChunkSize() const { return ChunkSize; }
	float GetVoxelSize() const { return VoxelSize; }
	// Cube faces of the last rebuild, over every section.
	int32 GetNumFaces() const { return LastNumFaces; }
	int32 GetNumRebuilds() const { return NumRebuilds; }

private:
	// The state of voxel Index (below VoxelCount): the default one while the chunk keeps no states.
	const FVoxelState& StateAt(int32 Index) const;
	// The stored state of voxel Index, making every voxel's state (default) first when the chunk kept none.
	FVoxelState& MutableState(int32 Index);
	// -1 for coordinates outside the chunk.
	int32 IndexOf(int32 X, int32 Y, int32 Z) const;
	void StepOcclusion(uint8 OldType, uint8 NewType);
	UTextRenderComponent* MakeLabel(const std::string& Text, const FVector& Location, float WorldSize, FColor Color);
	void RemoveLabel(UTextRenderComponent* Label);
	UMaterialInstanceDynamic* GetAtlasMaterial(int64 AtlasId);

	int64 CX = 0;
	int64 CY = 0;
	int64 CZ = 0;
	float VoxelSize = 100.0f;
	int32 ChunkSize = 16;
	int32 VoxelCount = 0;
	float InvVoxelCount = 0.0f;
	std::vector<uint8> VoxelTypes;
	float OcclusionLvl = 0.0f;
	bool bShowBounds = false;
	bool bInitialized = false;
	bool bChunkHidden = false;
	bool bStale = false;

	int32 RebuildDeferDepth = 0;
	bool bRebuildPending = false;
	bool bStatesChangedSinceRebuild = false;
	int32 LastNumFaces = 0;
	int32 NumRebuilds = 0;
	// One material per atlas id, kept so rebuilds do not pile up new instances inside the chunk.
	std::unordered_map<int64, UMaterialInstanceDynamic*> AtlasMaterials;
};
