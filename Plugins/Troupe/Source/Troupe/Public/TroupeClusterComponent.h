// The primitive component of one Troupe cluster: answers bounds, material and render-state questions from its
// render description, and once per frame packs its cluster's instances into an FTroupeDynamicData record for its
// FTroupeProxy. Made and destroyed by the cluster passes of ATroupeWorld (its owner and outer); game thread, the
// dynamic-data send runs in the world's end-of-frame update.
#pragma once

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"
#include "Math/Box.h"
#include "TroupeCluster.h"
#include "TroupeDynamicData.h"

#include <memory>
#include <string>
#include <vector>

class ATroupeWorld;
class UMaterialInterface;
struct FTroupeInstanceRenderDesc;
struct FTroupeInstanceRenderDescFinal;
struct FTroupeInstancesSOA;

// Base of Troupe's mesh components; no behaviour of its own.
class UTroupeBaseComponent : public UMeshComponent
{
	GENERATED_CLASS(UTroupeBaseComponent, UMeshComponent)
};

class UTroupeClusterComponent : public UTroupeBaseComponent
{
	GENERATED_CLASS(UTroupeClusterComponent, UTroupeBaseComponent)

public:
	UTroupeClusterComponent();

	int32 RenderDescIndex = INDEX_NONE;
	int32 ClusterIndex = INDEX_NONE;
	// Copied from the description when the cluster is made.
	uint32 CustomDepthStencilWriteMask = 0;

	// The description's primitive settings (draw distances, passes, shadows, custom depth, lighting, bounds scale).
	void ApplyRenderDescSettings(const FTroupeInstanceRenderDesc& Desc);

	ATroupeWorld* GetTroupeWorld() const;
	const FTroupeInstanceRenderDescFinal* GetRenderDesc() const;
	const FTroupeCluster* GetCluster() const;

	// Mesh-space box of the description's meshes (empty without a collection).
	FBox CalcMeshBounds() const;
	// Builds the record of this frame (and the cluster's order while it is dirty); null when nothing is sent.
	std::unique_ptr<FTroupeDynamicData> BuildDynamicData(bool bWithInstanceLocalBounds);

	// ---- Engine overrides ----
	bool ShouldCreateRenderState() const override;
	FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
	int32 GetNumMaterials() const override;
	UMaterialInterface* GetMaterial(int32 ElementIndex) const override;
	int32 GetMaterialIndex(const std::string& MaterialSlotName) const override;
	std::vector<std::string> GetMaterialSlotNames() const override;
	bool IsMaterialSlotNameValid(const std::string& MaterialSlotName) const override;
	FPrimitiveSceneProxy* CreateSceneProxy() override;

	// Stable LSD radix sort of the pairs by key (10, 11, 11 bits), ascending.
	static void RadixSortInstanceKeys(std::vector<FTroupeSortedInstance>& InOut);
	// The cluster's sorted order and per-mesh runs from its instances' attached-mesh lists.
	static void RebuildOrder(FTroupeCluster& Cluster, const ATroupeWorld& World, size_t NumMeshes);

protected:
	void SendRenderDynamicData_Concurrent() override;
};
