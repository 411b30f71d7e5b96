// The proxy of a procedural mesh component: one vertex and index buffer per visible, non-empty section, drawn
// with the section's material (the chunk sections with the voxel material), as dynamic batches per view. Made on
// the game thread from the component's CPU sections; buffers created on the rendering side.
#pragma once

#include "MaterialRenderProxy.h"
#include "PrimitiveSceneProxy.h"
#include "VertexFactory.h"

#include <memory>
#include <vector>

class UProceduralMeshComponent;

class FProceduralMeshSceneProxy final : public FPrimitiveSceneProxy
{
public:
	explicit FProceduralMeshSceneProxy(UProceduralMeshComponent& Component);

	size_t GetTypeHash() const override;
	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this)); }
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override;
	void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const override;
	void CreateRenderThreadResources(FRHICommandListBase& RHICmdList) override;
	void DestroyRenderThreadResources() override;

	struct FSection
	{
		int32 SectionIndex = 0;
		uint32 NumTriangles = 0;
		uint32 NumVertices = 0;
		std::unique_ptr<FLocalMeshBuffers> Buffers;
		std::unique_ptr<FLocalVertexFactory> VertexFactory;
		std::shared_ptr<FMaterialRenderProxy> Material;
	};
	const std::vector<FSection>& GetSections() const { return Sections; }

private:
	std::vector<FSection> Sections;
};
