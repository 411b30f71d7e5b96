// How proxies hand mesh batches to the renderer. FMeshElementCollector gathers one frame's dynamic batches per
// view (and one-frame resources that live until the frame's views are drawn); FStaticPrimitiveDrawInterface takes
// a proxy's cached batches. Both are made by the renderer on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "MeshBatch.h"

#include <deque>
#include <memory>
#include <vector>

class FPrimitiveSceneProxy;
class FRHICommandList;

// Base of per-frame allocations (destroyed when the frame's views were drawn).
class FOneFrameResource
{
public:
	virtual ~FOneFrameResource() = default;
};

struct FMeshBatchAndRelevance
{
	const FMeshBatch* Mesh = nullptr;
	const FPrimitiveSceneProxy* PrimitiveSceneProxy = nullptr;
};

class FMeshElementCollector
{
public:
	FMeshElementCollector(FRHICommandList& InRHICmdList, int32 InNumViews);
	~FMeshElementCollector();
	FMeshElementCollector(const FMeshElementCollector&) = delete;
	FMeshElementCollector& operator=(const FMeshElementCollector&) = delete;

	// A batch that lives until the frame's views were drawn.
	FMeshBatch& AllocateMesh();
	// Mesh must come from AllocateMesh; batches without a vertex factory or primitives are dropped.
	void AddMesh(int32 ViewIndex, FMeshBatch& Mesh);

	template <typename T, typename... ArgTypes>
	T& AllocateOneFrameResource(ArgTypes&&... Args)
	{
		auto Resource = std::make_unique<T>(std::forward<ArgTypes>(Args)...);
		T& Result = *Resource;
		OneFrameResources.push_back(std::move(Resource));
		return Result;
	}

	FRHICommandList& GetRHICommandList() { return RHICmdList; }
	int32 GetMeshBatchCount(int32 ViewIndex) const;
	const std::vector<FMeshBatchAndRelevance>& GetMeshBatches(int32 ViewIndex) const { return MeshBatches[static_cast<size_t>(ViewIndex)]; }

	// Renderer: the proxy whose GetDynamicMeshElements runs.
	void SetPrimitive(const FPrimitiveSceneProxy* Proxy) { CurrentProxy = Proxy; }

private:
	FRHICommandList& RHICmdList;
	std::deque<FMeshBatch> Meshes;
	std::vector<std::vector<FMeshBatchAndRelevance>> MeshBatches;
	std::vector<std::unique_ptr<FOneFrameResource>> OneFrameResources;
	const FPrimitiveSceneProxy* CurrentProxy = nullptr;
};

class FStaticPrimitiveDrawInterface
{
public:
	virtual ~FStaticPrimitiveDrawInterface() = default;
	// Copies the batch; ScreenSize is the largest screen size it is drawn at (LOD selection).
	virtual void DrawMesh(const FMeshBatch& Mesh, float ScreenSize) = 0;
};
