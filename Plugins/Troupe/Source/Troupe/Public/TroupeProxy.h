// The scene proxy of one Troupe cluster. It owns the last FTroupeDynamicData its component sent and draws every
// instance skinned from the collection's baked animation: in GPU-scene mode through the scene's instance data and
// cached batches (the scene culls and picks LODs per instance), in legacy mode by culling, sorting and banding the
// instances of each view on the CPU and uploading them into pooled per-view buffers. Made on the game thread by
// UTroupeClusterComponent; everything else runs on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "InstanceSceneData.h"
#include "Math/Box.h"
#include "MaterialRenderProxy.h"
#include "MeshElementCollector.h"
#include "PrimitiveSceneProxy.h"
#include "TroupeDynamicData.h"
#include "TroupeInstanceBuffers.h"
#include "TroupeShaderParameters.h"
#include "UniformBuffer.h"

#include <memory>
#include <string>
#include <vector>

class FSkeletalMeshRenderData;
class FTroupeLODRenderResources;
class USkeletalMesh;
class UTroupeAnimCollection;
class UTroupeClusterComponent;
struct FConvexVolume;
struct FTroupeMeshData;

struct FTroupeProxyMesh
{
	const USkeletalMesh* Mesh = nullptr;
	int32 MeshDefIndex = INDEX_NONE;
	const FSkeletalMeshRenderData* RenderData = nullptr;
	uint8 MinLOD = 0;
	uint8 BaseLOD = 0;
	float LODScreenSizeScale = 1.0f;
	// First material slot of this mesh in the component's element order (INDEX_NONE for a null mesh), and how
	// many slots it has (copied at construction: the rendering side never reads the mesh object).
	int32 MaterialBase = INDEX_NONE;
	int32 NumMaterials = 0;
	// Screen size of each LOD and its section -> material slot map.
	std::vector<float> LODScreenSizes;
	std::vector<std::vector<int32>> LODMaterialMaps;
	// The collection's prepared data of this mesh (kept alive with the proxy).
	std::shared_ptr<FTroupeMeshData> MeshData;
};

// What legacy mode computes for one view: visible positions, nearest first, their LOD bands and draw counts.
struct FTroupeViewMeshData : public FOneFrameResource
{
	static constexpr int32 NumLODBands = 8;
	struct FRange
	{
		uint32 First = 0;
		uint32 Count = 0;
	};
	struct FPerMesh
	{
		FRange LODRanges[NumLODBands];
		TUniformBufferRef<FTroupeVertexFactoryParameters> UniformBuffers[NumLODBands];
		uint32 NumInstances[NumLODBands] = {};
	};
	std::vector<FPerMesh> PerMesh;
	std::shared_ptr<FTroupeTransformBufferSet> TransformBuffers;
	std::shared_ptr<FTroupeCustomDataBufferRecord> CustomDataBuffer;
};

class FTroupeProxy final : public FPrimitiveSceneProxy
{
public:
	FTroupeProxy(const UTroupeClusterComponent& Component, std::string ResourceName);
	~FTroupeProxy() override;

	size_t GetTypeHash() const override;
	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this)); }
	void DrawStaticElements(FStaticPrimitiveDrawInterface* PDI) override;
	void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const override;
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override;
	bool CanBeOccluded() const override;
	bool GetInstanceDrawDistanceMinMax(FVector2f& OutDistanceMinMax) const override;
	float GetLodScreenSizeScale() const override { return 1.0f; }
	float GetGpuLodInstanceRadius() const override { return InstanceRadius; }

	// Rendering side ("SendInstances"): takes the record.
	void UpdateInstances_RenderThread(std::unique_ptr<FTroupeDynamicData> Data);

	bool IsLegacyMode() const { return bLegacyMode; }
	const FTroupeDynamicData* GetDynamicData() const { return DynamicData.get(); }
	const std::vector<FTroupeProxyMesh>& GetMeshes() const { return Meshes; }
	float GetInstanceRadius() const { return InstanceRadius; }
	const FBox3f& GetLocalBoundsBox() const { return LocalBoundsBox; }

	// ---- Legacy view processing, public for tests ----
	// Positions of the record whose bounds sphere meets the frustum, nearest first, with their squared
	// distances (bit patterns); the sphere covers the scaled, offset bounds of each instance.
	void CullAndSortInstances(const FConvexVolume& Frustum, const FVector3f& ViewOrigin, std::vector<uint32>& OutVisible,
		std::vector<uint32>& OutDistances) const;
	// Band ranges per mesh over the sorted list; ForcedLOD >= 0 puts every instance into that LOD (clamped).
	void ComputeLODs(const std::vector<uint32>& Distances, int32 ForcedLOD, FTroupeViewMeshData& Out) const;
	// The forced LOD of a view: "r.ForceLOD", or "r.ForceLODShadow" when that is set in a shadow pass; -1 when off.
	static int32 GetForcedLOD(bool bShadowPass);
	// Stable radix sort of (index, key) pairs by key; 16-bit counters below 65536 pairs.
	static void RadixSortByDistance(std::vector<uint32>& Indices, std::vector<uint32>& Keys);

private:
	struct FViewContext;
	void ProcessView(FViewContext& Context) const;
	bool AcquireInstanceBuffers(FViewContext& Context) const;
	void BuildInstanceDataIndex(FViewContext& Context) const;
	void BuildMeshBatches(FViewContext& Context, size_t MeshIndex) const;
	const FTroupeLODRenderResources* GetLODResources(const FTroupeProxyMesh& Mesh, int32 LODIndex) const;
	const FMaterialRenderProxy* GetMaterialProxy(int32 Slot) const;
	FMatrix MakeLocalToWorld(const FVector& Origin) const;

	const UTroupeAnimCollection* AnimCollection = nullptr;
	const FRHIUniformBuffer* AnimCollectionUniformBuffer = nullptr;
	std::vector<FTroupeProxyMesh> Meshes;
	FInstanceSceneDataBuffers InstanceSceneData;
	bool bPerInstanceLocalBounds = false;
	bool bNegativeDeterminant = false;
	bool bLegacyMode = false;
	int32 NumCustomDataFloat = 0;
	std::vector<std::shared_ptr<FMaterialRenderProxy>> MaterialHolders;
	std::vector<const FMaterialRenderProxy*> Materials;
	FBox3f LocalBoundsBox;
	float InstanceRadius = 0.0f;
	std::unique_ptr<FTroupeDynamicData> DynamicData;
	float LODDistances[7] = {};
	float LODScale = 1.0f;
	// The runs the cached batches point at: the proxy's own copy, replaced only when the scene gathers the batches
	// again, so a new record never frees what a cached batch still reads.
	std::vector<std::vector<uint32>> StaticRuns;
	std::vector<std::vector<FTroupeInstanceRun>> StaticRunsSource;
};
