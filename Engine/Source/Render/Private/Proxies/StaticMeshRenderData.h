// The GPU copy of a static mesh asset, shared by every component that places it: one set of vertex and index
// buffers, a plain and an instanced vertex factory over them, and the mesh's sections. Made on the game thread
// from the mesh's CPU geometry (again when its revision moved), initialised on the rendering side.
#pragma once

#include "Engine/StaticMesh.h"
#include "UObject/WeakObjectPtr.h"
#include "UniformBuffer.h"
#include "VertexFactory.h"
#include "VertexFactoryType.h"

#include <memory>
#include <unordered_map>
#include <vector>

// Static meshes drawn once per instance (instanced static mesh components).
class FInstancedStaticMeshVertexFactory final : public FLocalVertexFactory
{
public:
	static const FVertexFactoryType StaticType;
	const FVertexFactoryType* GetType() const override { return &StaticType; }
};

// Layout of the "InstancedMeshVF" uniform block: the component's own instance transforms (three float4 rows per
// instance, relative to the primitive), used when the scene does not hold the instances.
struct alignas(16) FInstancedMeshVFParameters
{
	uint32 NumInstances = 0;
	uint32 Padding0 = 0;
	FRHIShaderResourceView* InstanceTransforms = nullptr;
};

class FStaticMeshRenderData
{
public:
	explicit FStaticMeshRenderData(const UStaticMesh& Mesh);

	void InitResources(FRHICommandListBase& RHICmdList);

	FLocalMeshBuffers Buffers;
	FLocalVertexFactory VertexFactory;
	FInstancedStaticMeshVertexFactory InstancedVertexFactory;
	std::vector<FStaticMeshSection> Sections;
	uint32 NumVertices = 0;
	bool bInitialized = false;
};

// Game thread.
class FStaticMeshRenderDataCache
{
public:
	static FStaticMeshRenderDataCache& Get();
	// Null for a mesh without triangles.
	std::shared_ptr<FStaticMeshRenderData> FindOrCreate(const UStaticMesh* Mesh);
	void Sweep();

private:
	struct FEntry
	{
		TWeakObjectPtr<UStaticMesh> Mesh;
		uint64 Revision = 0;
		std::shared_ptr<FStaticMeshRenderData> Data;
	};
	std::unordered_map<const UStaticMesh*, FEntry> Entries;
};
