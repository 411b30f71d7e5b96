// The vertex factories Troupe draws skinned instances with, one per bone-influence variant ("TroupeVF2/4/6/8"):
// the mesh LOD's own position, tangent, texture-coordinate and colour streams, the bone indices in the collection's
// bone order and the LOD's bone weights, plus the uniform blocks that carry the animation table ("TroupeAC") and the
// LOD's vertex data views ("TroupeVertexFetch"). FTroupeLODRenderResources owns the four variants of one LOD of a
// collection mesh with its GPU vertex data. Built with the collection's mesh data on the game thread, initialised and
// used on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "SkeletalMeshRenderResources.h"
#include "TroupeShaderParameters.h"
#include "UniformBuffer.h"
#include "VertexFactory.h"

#include <array>
#include <memory>

class FSkeletalMeshLODRenderData;
class FTroupeBoneIndexVertexBuffer;

class FTroupeVertexFactory : public FVertexFactory
{
public:
	static constexpr int32 NumVariants = 4;
	// Attribute indices the shader reads.
	static constexpr uint8 PositionAttribute = 0;
	static constexpr uint8 TangentXAttribute = 1;
	static constexpr uint8 TangentZAttribute = 2;
	static constexpr uint8 BoneIndicesAttribute = 3;
	static constexpr uint8 BoneWeightsAttribute = 4;
	static constexpr uint8 FirstTexCoordAttribute = 5;
	static constexpr uint8 ColorAttribute = 13;
	static constexpr uint8 ExtraBoneIndicesAttribute = 14;
	static constexpr uint8 ExtraBoneWeightsAttribute = 15;
	static constexpr uint8 MaxTexCoords = 4;

	// Variant 0..3 draws 2, 4, 6 or 8 influences.
	explicit FTroupeVertexFactory(int32 InVariant);

	// The variant (0..3) for a section's influence count, INDEX_NONE for counts no variant draws.
	static int32 GetVariantForInfluences(int32 SectionInfluences);
	static const FVertexFactoryType* GetVariantType(int32 Variant);

	const FVertexFactoryType* GetType() const override { return GetVariantType(Variant); }
	// Binds "TroupeAC", "TroupeVertexFetch" when there is one, and the element's "TroupeVF" block when it has one.
	void GetElementShaderBindings(const FMeshBatchElement& Element, FMeshDrawShaderBindings& Bindings) const override;
	void InitRHI(FRHICommandListBase& RHICmdList) override;

	// Rendering side, before InitResource: the streams of one LOD. NumTexCoords is clamped to 0..4; without any,
	// attributes 5 to 8 read a null stream.
	void SetupStreams(const FSkeletalMeshLODGPUData& LOD, const FTroupeBoneIndexVertexBuffer& BoneIndexBuffer, uint32 NumTexCoords);

	int32 GetMaxBoneInfluences() const { return MaxBoneInfluences; }

	FVertexStreamComponent Position;
	FVertexStreamComponent TangentX;
	FVertexStreamComponent TangentZ;
	std::array<FVertexStreamComponent, MaxTexCoords> TexCoords;
	uint32 NumTexCoords = 0;
	FVertexStreamComponent Color;
	uint32 ColorIndexMask = ~0u;
	FVertexStreamComponent BoneIndices;
	FVertexStreamComponent BoneWeights;
	FVertexStreamComponent ExtraBoneIndices;
	FVertexStreamComponent ExtraBoneWeights;
	const FRHIUniformBuffer* VertexFetchUniformBuffer = nullptr;
	const FRHIUniformBuffer* AnimCollectionUniformBuffer = nullptr;

private:
	int32 Variant = 0;
	int32 MaxBoneInfluences = 2;
};

// The GPU vertex data and the four vertex-factory variants of one collection mesh LOD.
class FTroupeLODRenderResources
{
public:
	// Game thread: copies the LOD's vertex data.
	FTroupeLODRenderResources(const FSkeletalMeshLODRenderData& LOD, std::string Name);

	// Rendering side.
	void InitResources(FRHICommandListBase& RHICmdList, const FTroupeBoneIndexVertexBuffer& BoneIndexBuffer,
		const FRHIUniformBuffer* AnimCollectionUniformBuffer);
	void ReleaseResources();

	const FTroupeVertexFactory* GetVariant(int32 Variant) const
	{
		return Variant >= 0 && Variant < FTroupeVertexFactory::NumVariants ? &Variants[static_cast<size_t>(Variant)] : nullptr;
	}
	const FSkeletalMeshLODGPUData& GetGPUData() const { return GPUData; }
	const TUniformBufferRef<FTroupeMeshVertexFetchParams>& GetVertexFetchUniformBuffer() const { return VertexFetch; }

private:
	FSkeletalMeshLODGPUData GPUData;
	std::array<FTroupeVertexFactory, FTroupeVertexFactory::NumVariants> Variants{FTroupeVertexFactory(0), FTroupeVertexFactory(1),
		FTroupeVertexFactory(2), FTroupeVertexFactory(3)};
	TUniformBufferRef<FTroupeMeshVertexFetchParams> VertexFetch;
};
