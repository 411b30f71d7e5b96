/*
 * Packs bone indices and weights per vertex into one byte array, with 8 or 16 bits for either
 * kind. A vertex stores its indices first and then its weights; FieldAddress turns vertex and
 * influence into a byte position, and the accessors read or write there. Init must come first,
 * since it fixes the layout and the size.
 */
#include "SkinWeightVertexBuffer.h"

#include <algorithm>
#include <cstring>

void FSkinWeightVertexBuffer::Init(int32 InNumVertices, int32 InMaxInfluences, bool bIn16BitBoneIndices, bool bIn16BitBoneWeights)
{
	NumVertices = std::max(InNumVertices, 0);
	MaxInfluences = std::clamp(InMaxInfluences, 1, MaxTotalInfluences);
	b16BitBoneIndices = bIn16BitBoneIndices;
	b16BitBoneWeights = bIn16BitBoneWeights;
	// The influence count and field widths are set before this because the stride depends on them.
	Data.assign(static_cast<size_t>(NumVertices) * GetVertexStride(), 0);
}

uint8* FSkinWeightVertexBuffer::FieldAddress(int32 Vertex, int32 Influence, bool bWeight)
{
	return const_cast<uint8*>(static_cast<const FSkinWeightVertexBuffer*>(this)->FieldAddress(Vertex, Influence, bWeight));
}

const uint8* FSkinWeightVertexBuffer::FieldAddress(int32 Vertex, int32 Influence, bool bWeight) const
{
	if (Vertex < 0 || Vertex >= NumVertices || Influence < 0 || Influence >= MaxInfluences)
	{
		return nullptr;
	}
	// With 4 influences, 1-byte indices and 2-byte weights a vertex takes 12 bytes, so the weight
	// of vertex 2, influence 1 is at 24 + 4 + 2 = 30.
	const size_t VertexStart = static_cast<size_t>(Vertex) * GetVertexStride();
	const size_t IndexBlock = static_cast<size_t>(MaxInfluences) * GetBoneIndexByteSize();
	return bWeight ? Data.data() + VertexStart + IndexBlock + static_cast<size_t>(Influence) * GetBoneWeightByteSize()
				   : Data.data() + VertexStart + static_cast<size_t>(Influence) * GetBoneIndexByteSize();
}

void FSkinWeightVertexBuffer::SetInfluence(int32 Vertex, int32 Influence, uint32 BoneIndex, uint32 Weight)
{
	uint8* IndexField = FieldAddress(Vertex, Influence, false);
	uint8* WeightField = FieldAddress(Vertex, Influence, true);
	// Both addresses come from the same range check, so testing one is enough.
	if (IndexField == nullptr)
	{
		return;
	}
	// Values must fit the chosen width: an index of 300 stored in 8 bits reads back as 44.
	const uint16 Index16 = static_cast<uint16>(BoneIndex);
	const uint16 Weight16 = static_cast<uint16>(Weight);
	if (b16BitBoneIndices)
	{
		std::memcpy(IndexField, &Index16, 2);
	}
	else
	{
		*IndexField = static_cast<uint8>(BoneIndex);
	}
	if (b16BitBoneWeights)
	{
		// Copied bytewise because the field can fall on an odd address, as when three 1-byte
		// indices precede it.
		std::memcpy(WeightField, &Weight16, 2);
	}
	else
	{
		*WeightField = static_cast<uint8>(Weight);
	}
}

uint32 FSkinWeightVertexBuffer::GetBoneIndex(int32 Vertex, int32 Influence) const
{
	const uint8* Field = FieldAddress(Vertex, Influence, false);
	if (Field == nullptr)
	{
		// A request out of range reads as 0, just like a slot that was never set.
		return 0;
	}
	if (b16BitBoneIndices)
	{
		uint16 Value;
		std::memcpy(&Value, Field, 2);
		return Value;
	}
	return *Field;
}

uint32 FSkinWeightVertexBuffer::GetBoneWeight(int32 Vertex, int32 Influence) const
{
	const uint8* Field = FieldAddress(Vertex, Influence, true);
	if (Field == nullptr)
	{
		return 0;
	}
	if (b16BitBoneWeights)
	{
		uint16 Value;
		std::memcpy(&Value, Field, 2);
		return Value;
	}
	return *Field;
}
