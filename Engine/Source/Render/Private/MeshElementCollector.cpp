/*
 * Collects mesh batches into one list per view: AllocateMesh returns a collector-owned batch to
 * fill, and AddMesh then files it with the current proxy, skipping batches that would draw
 * nothing.
 */
#include "MeshElementCollector.h"

#include "RHICommandList.h"

uint64 FMeshBatch::GetNumPrimitives() const
{
	uint64 Count = 0;
	for (const FMeshBatchElement& Element : Elements)
	{
		// Widened before multiplying: 3,000,000 primitives times 2,000 instances gives
		// 6,000,000,000, past the 32-bit range.
		Count += static_cast<uint64>(Element.NumPrimitives) * Element.NumInstances;
	}
	return Count;
}

FMeshElementCollector::FMeshElementCollector(FRHICommandList& InRHICmdList, int32 InNumViews)
	: RHICmdList(InRHICmdList), MeshBatches(static_cast<size_t>(std::max(InNumViews, 0)))
{
}

FMeshElementCollector::~FMeshElementCollector() = default;

FMeshBatch& FMeshElementCollector::AllocateMesh()
{
	return Meshes.emplace_back();
}

void FMeshElementCollector::AddMesh(int32 ViewIndex, FMeshBatch& Mesh)
{
	if (ViewIndex < 0 || static_cast<size_t>(ViewIndex) >= MeshBatches.size() || Mesh.VertexFactory == nullptr || Mesh.Elements.empty())
	{
		return;
	}
	bool bAnyPrimitives = false;
	for (const FMeshBatchElement& Element : Mesh.Elements)
	{
		// With bFetchInstanceCountFromScene, NumInstances may be 0 and the element still counts as
		// drawable.
		bAnyPrimitives =
			bAnyPrimitives || (Element.NumPrimitives > 0 && (Element.NumInstances > 0 || Element.bFetchInstanceCountFromScene));
	}
	if (!bAnyPrimitives)
	{
		return;
	}
	// Only the address is stored, so the batch must outlive the list entry.
	MeshBatches[static_cast<size_t>(ViewIndex)].push_back({&Mesh, CurrentProxy});
}

int32 FMeshElementCollector::GetMeshBatchCount(int32 ViewIndex) const
{
	return ViewIndex >= 0 && static_cast<size_t>(ViewIndex) < MeshBatches.size()
		? static_cast<int32>(MeshBatches[static_cast<size_t>(ViewIndex)].size())
		: 0;
}
