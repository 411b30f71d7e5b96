// The GPU render data of a skeletal mesh, per LOD: vertex buffers of positions, tangents (X and Z), texture
// coordinates, colours and the LOD's interleaved skin weights, an index buffer, and typed shader-resource views of
// each (what vertex factories that fetch vertices by hand read). Built on the game thread from the animation
// runtime's mesh (attributes the mesh does not store get neutral values), initialised on the rendering side.
#pragma once

#include "GpuBufferView.h"
#include "RenderResource.h"
#include "VertexFactory.h"

#include <memory>
#include <string>
#include <vector>

class FSkeletalMeshLODRenderData;
class USkeletalMesh;

class FSkeletalMeshLODGPUData : public FRenderResource
{
public:
	// Zero bytes after the skin weights: eight 16-bit indices and weights, what one vertex fetch may read.
	static constexpr size_t SkinWeightPaddingBytes = 32;

	// Game thread: copies what the LOD holds.
	FSkeletalMeshLODGPUData(const FSkeletalMeshLODRenderData& LOD, std::string InName);

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;

	uint32 GetNumVertices() const { return NumVertices; }
	uint32 GetNumTexCoords() const { return 1; }
	int32 GetMaxBoneInfluences() const { return MaxBoneInfluences; }
	bool Use16BitBoneIndex() const { return b16BitBoneIndices; }
	bool Use16BitBoneWeight() const { return b16BitBoneWeights; }
	// Bytes of one vertex's influences: MaxBoneInfluences indices followed by as many weights.
	uint32 GetSkinWeightStride() const { return SkinWeightStride; }

	// Stream components over the buffers (valid after InitRHI).
	FVertexStreamComponent GetPositionComponent() const;
	FVertexStreamComponent GetTangentXComponent() const;
	FVertexStreamComponent GetTangentZComponent() const;
	FVertexStreamComponent GetTexCoordComponent() const;
	FVertexStreamComponent GetColorComponent() const;

	FBufferRHIRef PositionBuffer;
	FBufferRHIRef TangentBuffer;
	FBufferRHIRef TexCoordBuffer;
	FBufferRHIRef ColorBuffer;
	FBufferRHIRef SkinWeightBuffer;
	FBufferRHIRef IndexBuffer;
	// "Buffer<float>" positions, "Buffer<float4>" tangents (X then Z per vertex), "Buffer<float2>" UVs,
	// "Buffer<float4>" colours, and the skin weights as four normalised 8- or 16-bit channels.
	FShaderResourceViewRHIRef PositionSRV;
	FShaderResourceViewRHIRef TangentSRV;
	FShaderResourceViewRHIRef TexCoordSRV;
	FShaderResourceViewRHIRef ColorSRV;
	FShaderResourceViewRHIRef SkinWeightSRV;

private:
	std::string Name;
	uint32 NumVertices = 0;
	int32 MaxBoneInfluences = 0;
	bool b16BitBoneIndices = false;
	bool b16BitBoneWeights = false;
	uint32 SkinWeightStride = 0;
	std::vector<FVector3f> Positions;
	std::vector<FVector4f> Tangents;
	std::vector<FVector2f> TexCoords;
	std::vector<FColor> Colors;
	std::vector<uint8> SkinWeights;
	std::vector<uint32> Indices;
};

class FSkeletalMeshGPURenderData
{
public:
	// Game thread; null for a mesh without render data.
	static std::shared_ptr<FSkeletalMeshGPURenderData> Build(const USkeletalMesh& Mesh);

	// Rendering side.
	void InitResources(FRHICommandListBase& RHICmdList);
	void ReleaseResources();

	std::vector<std::unique_ptr<FSkeletalMeshLODGPUData>> LODs;
};
