// Per-vertex bone indices of one LOD of a collection mesh, rewritten into the collection's render-bone order so the
// vertex shader can fetch skinning matrices directly: NumVertices x MaxInfluences entries (8 or 16 bits), vertex
// major. Built by baking or read from the collection's archive on the game thread; InitRHI creates the GPU buffer
// on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"
#include "RenderResource.h"

#include <vector>

class FArchive;

class FTroupeBoneIndexVertexBuffer : public FRenderResource
{
public:
	static constexpr int32 MaxSupportedInfluences = 8;
	// Zero bytes after the indices in the GPU buffer: eight 16-bit indices, what one vertex fetch may read.
	static constexpr size_t PaddingBytes = 16;

	// All indices 0. False (nothing allocated) for counts outside 0..MaxSupportedInfluences influences or beyond
	// what a GPU buffer can address.
	bool Init(bool bIn16BitBoneIndices, int32 InMaxInfluences, int32 InNumVertices);

	void SetIndex(int32 Vertex, int32 Influence, uint32 RenderBoneIndex);
	uint32 GetIndex(int32 Vertex, int32 Influence) const;

	// b16BitBoneIndices as a 32-bit 0 or 1, MaxInfluences, NumVertices, then the indices as a resource array
	// (element size, count, bytes). Loading checks every value against the format and what is left in the
	// archive, and sets the archive's error (leaving the buffer empty) on anything else.
	void Serialize(FArchive& Ar);

	bool Is16Bit() const { return b16BitBoneIndices; }
	int32 GetMaxInfluences() const { return MaxInfluences; }
	int32 GetNumVertices() const { return NumVertices; }
	int64 GetSizeBytes() const { return static_cast<int64>(Data.size()); }
	const std::vector<uint8>& GetData() const { return Data; }

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;

	FBufferRHIRef VertexBuffer;
	FShaderResourceViewRHIRef View;

private:
	void Reset();

	std::vector<uint8> Data;
	bool b16BitBoneIndices = false;
	int32 MaxInfluences = 0;
	int32 NumVertices = 0;
};
