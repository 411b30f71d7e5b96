/*
 * Converts static mesh geometry into shareable vertex and index data and caches the result per
 * mesh. FindOrCreate builds the CPU side at once and enqueues a render command that runs
 * InitResources, so the returned data may not have GPU resources yet. Proxies hold shared
 * references, so data replaced or swept from the cache lives on until its last user lets go.
 */
#include "Proxies/StaticMeshRenderData.h"

#include "RenderCommands.h"

const FVertexFactoryType FInstancedStaticMeshVertexFactory::StaticType("FInstancedStaticMeshVertexFactory",
	"/Engine/Private/InstancedStaticMeshVertexFactory.glsl",
	EVertexFactoryFlags::UsedWithMaterials | EVertexFactoryFlags::SupportsDynamicLighting);

IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FInstancedMeshVFParameters, "InstancedMeshVF",
	SHADER_PARAMETER_SRV(FInstancedMeshVFParameters, InstanceTransforms));

FStaticMeshRenderData::FStaticMeshRenderData(const UStaticMesh& Mesh) : Buffers(Mesh.GetName())
{
	const FStaticMeshGeometry& Geometry = Mesh.GetGeometry();
	FLocalMeshVertexData Data;
	Data.Positions = Geometry.Positions;
	const size_t NumVerts = Geometry.Positions.size();
	// Vertices without a normal keep this default pointing along +Z: with 4 positions and 2
	// normals, the last two use it.
	Data.TangentZ.resize(NumVerts, FVector4f(0.0f, 0.0f, 1.0f, 1.0f));
	for (size_t Vertex = 0; Vertex < NumVerts && Vertex < Geometry.Normals.size(); ++Vertex)
	{
		const FVector3f& Normal = Geometry.Normals[Vertex];
		Data.TangentZ[Vertex] = FVector4f(Normal.X, Normal.Y, Normal.Z, 1.0f);
	}
	Data.UV0 = Geometry.UV0;
	Data.Colors = Geometry.Colors;
	Data.Indices = Geometry.Indices;
	NumVertices = static_cast<uint32>(NumVerts);
	Sections = Geometry.Sections;
	// Geometry without sections still has to draw, so one section covers the whole index list: 36
	// indices give 12 triangles.
	if (Sections.empty() && Data.Indices.size() >= 3)
	{
		Sections.push_back({0, 0, static_cast<int32>(Data.Indices.size() / 3)});
	}
	Buffers.SetData(std::move(Data));
}

void FStaticMeshRenderData::InitResources(FRHICommandListBase& RHICmdList)
{
	// The queued command and each proxy sharing the data may call this; only the first call does
	// the work.
	if (bInitialized)
	{
		return;
	}
	Buffers.InitResource(RHICmdList);
	VertexFactory.SetData(Buffers.MakeVertexFactoryData());
	VertexFactory.InitResource(RHICmdList);
	InstancedVertexFactory.SetData(Buffers.MakeVertexFactoryData());
	InstancedVertexFactory.InitResource(RHICmdList);
	bInitialized = true;
}

FStaticMeshRenderDataCache& FStaticMeshRenderDataCache::Get()
{
	// Allocated and never deleted, so no destructor releases render data during static destruction
	// at exit.
	static FStaticMeshRenderDataCache* Cache = new FStaticMeshRenderDataCache();
	return *Cache;
}

std::shared_ptr<FStaticMeshRenderData> FStaticMeshRenderDataCache::FindOrCreate(const UStaticMesh* Mesh)
{
	if (!IsValid(Mesh) || Mesh->GetNumTriangles() == 0)
	{
		return nullptr;
	}
	auto Found = Entries.find(Mesh);
	// The key is a raw address that a new mesh may reuse after the old one dies, so the weak
	// pointer must still resolve to this mesh. A changed revision also forces a rebuild.
	if (Found != Entries.end() && Found->second.Mesh.Get() == Mesh && Found->second.Revision == Mesh->GetRevision())
	{
		return Found->second.Data;
	}
	FEntry Entry;
	Entry.Mesh = const_cast<UStaticMesh*>(Mesh);
	Entry.Revision = Mesh->GetRevision();
	Entry.Data = std::make_shared<FStaticMeshRenderData>(*Mesh);
	ENQUEUE_RENDER_COMMAND(InitStaticMeshRenderData)
	([Data = Entry.Data](FRHICommandListImmediate& RHICmdList) { Data->InitResources(RHICmdList); });
	std::shared_ptr<FStaticMeshRenderData> Result = Entry.Data;
	Entries[Mesh] = std::move(Entry);
	return Result;
}

void FStaticMeshRenderDataCache::Sweep()
{
	std::erase_if(Entries, [](const auto& Item) { return Item.second.Mesh.Get() == nullptr; });
}
