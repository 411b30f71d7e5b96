// The drawing side of a collection's mesh data: one FTroupeLODRenderResources (GPU vertex data and the four vertex
// factories) per prepared mesh LOD. Game thread, before the collection's render data is initialised.
#include "SkeletalMesh.h"
#include "TroupeAnimCollection.h"
#include "TroupeVertexFactory.h"

void UTroupeAnimCollection::CreateLODRenderResources()
{
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		const FSkeletalMeshRenderData* RenderData = MeshDef.Mesh ? MeshDef.Mesh->GetResourceForRendering() : nullptr;
		if (!MeshDef.MeshLODData || RenderData == nullptr)
		{
			continue;
		}
		for (size_t Entry = 0; Entry < MeshDef.MeshLODData->LODs.size(); ++Entry)
		{
			FTroupeMeshLODData& LOD = MeshDef.MeshLODData->LODs[Entry];
			const size_t MeshLOD = MeshDef.BaseLOD + Entry;
			LOD.RenderResources.reset();
			if (MeshLOD < RenderData->LODRenderData.size() && LOD.BoneIndexBuffer.GetNumVertices() > 0)
			{
				LOD.RenderResources = std::make_shared<FTroupeLODRenderResources>(RenderData->LODRenderData[MeshLOD],
					MeshDef.Mesh->GetName() + ".TroupeLOD" + std::to_string(MeshLOD));
			}
		}
	}
}
