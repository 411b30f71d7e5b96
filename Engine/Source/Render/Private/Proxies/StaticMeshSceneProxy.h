// The proxies of static mesh components (cached batches, one per mesh section with the component's material for
// it) and of instanced static mesh components (the separately drawn voxels). An instanced proxy keeps its
// instances in the scene's instance data when the scene offers it (cached batches; each view culls the instances)
// and otherwise in its own transform buffer, drawn as one dynamic instanced batch per section. Made on the game
// thread from the component; GPU data made on the rendering side.
#pragma once

#include "InstanceSceneData.h"
#include "MaterialRenderProxy.h"
#include "PrimitiveSceneProxy.h"
#include "Proxies/StaticMeshRenderData.h"
#include "UniformBuffer.h"

#include <memory>
#include <vector>

class UInstancedStaticMeshComponent;
class UStaticMeshComponent;

class FStaticMeshSceneProxy : public FPrimitiveSceneProxy
{
public:
	explicit FStaticMeshSceneProxy(UStaticMeshComponent& Component);

	size_t GetTypeHash() const override;
	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this)); }
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override;
	void DrawStaticElements(FStaticPrimitiveDrawInterface* PDI) override;
	void CreateRenderThreadResources(FRHICommandListBase& RHICmdList) override;

	const FStaticMeshRenderData* GetRenderData() const { return RenderData.get(); }

protected:
	void FillBatch(FMeshBatch& Mesh, const FStaticMeshSection& Section, const FVertexFactory* VertexFactory) const;

	std::shared_ptr<FStaticMeshRenderData> RenderData;
	std::vector<std::shared_ptr<FMaterialRenderProxy>> SectionMaterials;
};

class FInstancedStaticMeshSceneProxy final : public FStaticMeshSceneProxy
{
public:
	explicit FInstancedStaticMeshSceneProxy(UInstancedStaticMeshComponent& Component);

	size_t GetTypeHash() const override;
	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this)); }
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override;
	void DrawStaticElements(FStaticPrimitiveDrawInterface* PDI) override;
	void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const override;
	void CreateRenderThreadResources(FRHICommandListBase& RHICmdList) override;
	void DestroyRenderThreadResources() override;
	void OnTransformChanged(FRHICommandListBase& RHICmdList) override;

	bool UsesSceneInstances() const { return bUseSceneInstances; }
	int32 GetNumInstances() const { return static_cast<int32>(InstanceTransforms.size()); }

private:
	void WriteInstanceSceneData();

	bool bUseSceneInstances = false;
	std::vector<FRenderTransform> InstanceTransforms;
	FRenderBounds MeshBounds;
	FInstanceSceneDataBuffers InstanceSceneData;
	FBufferRHIRef InstanceBuffer;
	FShaderResourceViewRHIRef InstanceSRV;
	FUniformBufferRHIRef InstancedMeshUniformBuffer;
};
