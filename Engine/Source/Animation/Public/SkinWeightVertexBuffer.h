// Per-vertex bone influences of one skeletal-mesh LOD, interleaved as the GPU reads them: for each vertex its
// MaxBoneInfluences bone indices (into its render section's bone map; 8 or 16 bits) followed by as many weights
// (8 or 16 bits). Built with the mesh, read-only afterwards (any thread).
#pragma once

#include "CoreTypes.h"

#include <vector>

class FSkinWeightVertexBuffer
{
public:
	// Upper bound of influences per vertex; Init clamps to it.
	static constexpr int32 MaxTotalInfluences = 12;

	// Sizes the buffer (all indices and weights 0). MaxInfluences is clamped to 1..MaxTotalInfluences.
	void Init(int32 InNumVertices, int32 InMaxInfluences, bool bIn16BitBoneIndices, bool bIn16BitBoneWeights);

	// Out-of-range vertices or influences are ignored; an index or weight is narrowed to the stored width.
	void SetInfluence(int32 Vertex, int32 Influence, uint32 BoneIndex, uint32 Weight);
	// 0 for out-of-range vertices or influences.
	uint32 GetBoneIndex(int32 Vertex, int32 Influence) const;
	uint32 GetBoneWeight(int32 Vertex, int32 Influence) const;

	int32 GetNumVertices() const { return NumVertices; }
	int32 GetMaxBoneInfluences() const { return MaxInfluences; }
	bool Use16BitBoneIndex() const { return b16BitBoneIndices; }
	bool Use16BitBoneWeight() const { return b16BitBoneWeights; }
	// A buffer that stores a different influence count per vertex (the instanced path cannot read those).
	bool GetVariableBonesPerVertex() const { return bVariableBonesPerVertex; }
	void SetVariableBonesPerVertex(bool bVariable) { bVariableBonesPerVertex = bVariable; }

	uint32 GetBoneIndexByteSize() const { return b16BitBoneIndices ? 2u : 1u; }
	uint32 GetBoneWeightByteSize() const { return b16BitBoneWeights ? 2u : 1u; }
	uint32 GetVertexStride() const { return static_cast<uint32>(MaxInfluences) * (GetBoneIndexByteSize() + GetBoneWeightByteSize()); }
	const std::vector<uint8>& GetData() const { return Data; }

private:
	uint8* FieldAddress(int32 Vertex, int32 Influence, bool bWeight);
	const uint8* FieldAddress(int32 Vertex, int32 Influence, bool bWeight) const;

	std::vector<uint8> Data;
	int32 NumVertices = 0;
	int32 MaxInfluences = 0;
	bool b16BitBoneIndices = false;
	bool b16BitBoneWeights = false;
	bool bVariableBonesPerVertex = false;
};
