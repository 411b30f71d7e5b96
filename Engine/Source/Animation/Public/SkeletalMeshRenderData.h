// What a skeletal mesh draws with, per LOD: the render sections (each with the bone map that turns its vertices'
// bone indices into mesh bones), the mesh bones the LOD needs, positions, indices and skin weights (an override
// buffer replaces the LOD's own when set). Built with the mesh; read-only afterwards, from any thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Vector.h"
#include "SkinWeightVertexBuffer.h"

#include <memory>
#include <vector>

struct FSkelMeshRenderSection
{
	uint16 MaterialIndex = 0;
	uint32 BaseIndex = 0;
	uint32 NumTriangles = 0;
	uint32 BaseVertexIndex = 0;
	uint32 NumVertices = 0;
	// Influences the section's vertices use (at most the skin weights' maximum).
	int32 MaxBoneInfluences = 0;
	// Section-local bone index -> mesh bone index.
	std::vector<uint16> BoneMap;
	bool bCastShadow = true;

	bool ContainsVertex(uint32 Vertex) const { return Vertex >= BaseVertexIndex && Vertex - BaseVertexIndex < NumVertices; }
};

class FSkeletalMeshLODRenderData
{
public:
	std::vector<FSkelMeshRenderSection> RenderSections;
	// Mesh bones this LOD needs, ascending.
	std::vector<uint16> RequiredBones;
	// Mesh bones the LOD's vertices are skinned to, ascending.
	std::vector<uint16> ActiveBoneIndices;
	std::vector<FVector3f> Positions;
	std::vector<uint32> Indices;
	FSkinWeightVertexBuffer SkinWeightVertexBuffer;
	// When set, used in place of SkinWeightVertexBuffer.
	std::unique_ptr<FSkinWeightVertexBuffer> SkinWeightOverride;

	const FSkinWeightVertexBuffer& GetSkinWeightVertexBuffer() const
	{
		return SkinWeightOverride ? *SkinWeightOverride : SkinWeightVertexBuffer;
	}
	int32 GetNumVertices() const { return static_cast<int32>(Positions.size()); }
	// The section whose vertex range holds Vertex, or INDEX_NONE.
	int32 FindSectionForVertex(uint32 Vertex) const
	{
		for (size_t Section = 0; Section < RenderSections.size(); ++Section)
		{
			if (RenderSections[Section].ContainsVertex(Vertex))
			{
				return static_cast<int32>(Section);
			}
		}
		return INDEX_NONE;
	}
};

class FSkeletalMeshRenderData
{
public:
	std::vector<FSkeletalMeshLODRenderData> LODRenderData;
};
