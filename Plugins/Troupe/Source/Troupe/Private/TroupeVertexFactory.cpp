/*
 * Describes how the vertex data of a skinned mesh is laid out for drawing, with one vertex factory
 * variant for each limit of 2, 4, 6 or 8 bone influences. For one LOD, InitResources creates the
 * GPU buffers, has each variant point its stream components at them and build its vertex
 * declaration, and then fills one uniform buffer of views that the variants share. At draw time
 * GetElementShaderBindings adds that buffer, the animation collection's and an optional one from
 * the batch element. ReleaseResources clears the borrowed pointers before it lets go of the
 * buffers behind them.
 */
#include "TroupeVertexFactory.h"

#include "DynamicRHI.h"
#include "MeshBatch.h"
#include "RHICommandList.h"
#include "SkeletalMeshRenderData.h"
#include "TroupeBoneIndexVertexBuffer.h"
#include "VertexFactoryType.h"

#include <algorithm>

namespace
{
// The order is the variant index: entry V serves 2 * (V + 1) influences.
constexpr const char* VariantNames[FTroupeVertexFactory::NumVariants] = {"TroupeVF2", "TroupeVF4", "TroupeVF6", "TroupeVF8"};
} // namespace

// An index out of range is clamped rather than refused: 2 gives 6 influences, -1 gives 2 and 9
// gives 8.
FTroupeVertexFactory::FTroupeVertexFactory(int32 InVariant)
	: Variant(std::clamp(InVariant, 0, NumVariants - 1)), MaxBoneInfluences(2 * (std::clamp(InVariant, 0, NumVariants - 1) + 1))
{
}

int32 FTroupeVertexFactory::GetVariantForInfluences(int32 SectionInfluences)
{
	if (SectionInfluences < 1 || SectionInfluences > 8)
	{
		return INDEX_NONE;
	}
	// Rounds up to the smallest variant that holds the section: 1 and 2 influences give 0, 3 and 4
	// give 1, 5 gives 2 and 8 gives 3.
	return (SectionInfluences - 1) / 2;
}

const FVertexFactoryType* FTroupeVertexFactory::GetVariantType(int32 InVariant)
{
	// The names are looked up once, on the first call, and the results are kept from then on. The
	// four types therefore have to be registered before anything calls this.
	static const FVertexFactoryType* Types[NumVariants] = {FVertexFactoryType::GetVFByName(VariantNames[0]),
		FVertexFactoryType::GetVFByName(VariantNames[1]), FVertexFactoryType::GetVFByName(VariantNames[2]),
		FVertexFactoryType::GetVFByName(VariantNames[3])};
	return InVariant >= 0 && InVariant < NumVariants ? Types[InVariant] : nullptr;
}

void FTroupeVertexFactory::GetElementShaderBindings(const FMeshBatchElement& Element, FMeshDrawShaderBindings& Bindings) const
{
	Bindings.Add(AnimCollectionUniformBuffer);
	Bindings.Add(VertexFetchUniformBuffer);
	if (Element.UserData != nullptr)
	{
		// UserData is an untyped pointer, so whoever fills the batch element must store a uniform
		// buffer there or leave it null.
		Bindings.Add(static_cast<const FRHIUniformBuffer*>(Element.UserData));
	}
}

void FTroupeVertexFactory::SetupStreams(const FSkeletalMeshLODGPUData& LOD, const FTroupeBoneIndexVertexBuffer& BoneIndexBuffer,
	uint32 InNumTexCoords)
{
	Position = LOD.GetPositionComponent();
	TangentX = LOD.GetTangentXComponent();
	TangentZ = LOD.GetTangentZComponent();
	NumTexCoords = std::min<uint32>(InNumTexCoords, MaxTexCoords);
	const FVertexStreamComponent UV = LOD.GetTexCoordComponent();
	for (uint32 Channel = 0; Channel < MaxTexCoords; ++Channel)
	{
		// Only channel 0 is stored; further channels read it again.
		TexCoords[Channel] = Channel < NumTexCoords ? UV : FVertexStreamComponent();
	}
	Color = LOD.GetColorComponent();

	const int32 Influences = BoneIndexBuffer.GetMaxInfluences();
	const uint16 IndexBytes = BoneIndexBuffer.Is16Bit() ? 2 : 1;
	const EVertexElementType IndexType = BoneIndexBuffer.Is16Bit() ? EVertexElementType::VET_UShort4 : EVertexElementType::VET_UByte4;
	// This stream holds nothing but indices, so the stride is their size alone: 8 influences of 16
	// bits take 16 bytes per vertex.
	BoneIndices = FVertexStreamComponent(BoneIndexBuffer.VertexBuffer, 0, static_cast<uint16>(Influences * IndexBytes), IndexType);

	// The skin weight buffer stores each vertex's indices first and its weights after them, so the
	// weights start past the indices. With 8 influences, 8-bit indices and 16-bit weights the
	// offset is 8 and the stride 24. The index width is the LOD's own here and need not match that
	// of BoneIndexBuffer.
	const uint16 WeightIndexBytes = LOD.Use16BitBoneIndex() ? 2 : 1;
	const uint16 WeightBytes = LOD.Use16BitBoneWeight() ? 2 : 1;
	const EVertexElementType WeightType = LOD.Use16BitBoneWeight() ? EVertexElementType::VET_UShort4N : EVertexElementType::VET_UByte4N;
	const int32 WeightInfluences = LOD.GetMaxBoneInfluences();
	BoneWeights = FVertexStreamComponent(LOD.SkinWeightBuffer, static_cast<uint16>(WeightInfluences * WeightIndexBytes),
		static_cast<uint16>(WeightInfluences * (WeightIndexBytes + WeightBytes)), WeightType);

	if (MaxBoneInfluences > 4)
	{
		// Influences 5 to 8 sit four entries further on in both streams, whatever the stride; the buffers are
		// padded so the last vertex's fetch stays inside them.
		ExtraBoneIndices = BoneIndices;
		ExtraBoneIndices.Offset = static_cast<uint16>(BoneIndices.Offset + 4 * IndexBytes);
		ExtraBoneWeights = BoneWeights;
		// Carrying on the case of 16-bit weights at offset 8, the extra weights start at 8 + 4 * 2
		// = 16.
		ExtraBoneWeights.Offset = static_cast<uint16>(BoneWeights.Offset + 4 * WeightBytes);
	}
	else
	{
		// A stride of 0 makes every vertex read the same element, so the null buffer need not be
		// as long as the mesh.
		ExtraBoneIndices = FVertexStreamComponent(GetNullVertexBuffer(), 0, 0, IndexType);
		ExtraBoneWeights = FVertexStreamComponent(GetNullVertexBuffer(), 0, 0, WeightType);
	}
}

void FTroupeVertexFactory::InitRHI(FRHICommandListBase& RHICmdList)
{
	// Emptied first so that a repeated initialisation does not keep the streams of the one before.
	Streams.clear();
	FVertexDeclarationElementList Elements;
	Elements.push_back(AccessStreamComponent(Position, PositionAttribute));
	Elements.push_back(AccessStreamComponent(TangentX, TangentXAttribute));
	Elements.push_back(AccessStreamComponent(TangentZ, TangentZAttribute));
	// Attributes 5 to 8 always exist: missing channels repeat the last one, or read a null stream when the LOD has
	// no texture coordinates at all.
	FVertexStreamComponent Last(nullptr, 0, 0, EVertexElementType::VET_Float2);
	// With one stored channel, channel 0 sets Last and the remaining attributes repeat it.
	for (uint32 Channel = 0; Channel < MaxTexCoords; ++Channel)
	{
		if (Channel < NumTexCoords && TexCoords[Channel].IsSet())
		{
			Last = TexCoords[Channel];
		}
		Elements.push_back(AccessStreamComponent(Last, static_cast<uint8>(FirstTexCoordAttribute + Channel)));
	}
	Elements.push_back(AccessStreamComponent(Color, ColorAttribute));
	Elements.push_back(AccessStreamComponent(BoneIndices, BoneIndicesAttribute));
	Elements.push_back(AccessStreamComponent(BoneWeights, BoneWeightsAttribute));
	// The 2 and 4 variants bind their null extra streams as well: the shader declares the attributes, and an
	// attribute without a stream would read the generic default (0, 0, 0, 1) as a weight.
	Elements.push_back(AccessStreamComponent(ExtraBoneIndices, ExtraBoneIndicesAttribute));
	Elements.push_back(AccessStreamComponent(ExtraBoneWeights, ExtraBoneWeightsAttribute));
	// No primitive id stream: GL offers attributes 0 to 15 only, and our scene draws find their instance through
	// the draw's culled instance list instead.
	InitDeclaration(Elements);
}

FTroupeLODRenderResources::FTroupeLODRenderResources(const FSkeletalMeshLODRenderData& LOD, std::string Name)
	: GPUData(LOD, std::move(Name))
{
}

void FTroupeLODRenderResources::InitResources(FRHICommandListBase& RHICmdList, const FTroupeBoneIndexVertexBuffer& BoneIndexBuffer,
	const FRHIUniformBuffer* AnimCollectionUniformBuffer)
{
	// The buffers have to exist before SetupStreams takes them from GPUData for the stream
	// components.
	GPUData.InitResource(RHICmdList);
	for (FTroupeVertexFactory& Factory : Variants)
	{
		Factory.SetupStreams(GPUData, BoneIndexBuffer, GPUData.GetNumTexCoords());
		Factory.InitResource(RHICmdList);
	}
	FTroupeMeshVertexFetchParams Params;
	// All variants were set up from the same LOD, so their texture coordinate counts agree and the
	// first can speak for the rest.
	const FTroupeVertexFactory& First = Variants[0];
	Params.ColorIndexMask = First.ColorIndexMask;
	Params.NumTexCoords = First.NumTexCoords;
	// A negative count becomes 0 before the cast, since -1 would turn into 4294967295.
	Params.NumBoneInfluence = static_cast<uint32>(std::max(GPUData.GetMaxBoneInfluences(), 0));
	// These are plain pointers to views that GPUData and the bone index buffer own, so both must
	// outlive the uniform buffer.
	Params.VF_TexCoordBuffer = GPUData.TexCoordSRV.get();
	Params.VF_PositionBuffer = GPUData.PositionSRV.get();
	Params.VF_PackedTangentsBuffer = GPUData.TangentSRV.get();
	Params.VF_ColorComponentsBuffer = GPUData.ColorSRV.get();
	Params.VF_BoneWeights = GPUData.SkinWeightSRV.get();
	Params.VF_BoneIndices = BoneIndexBuffer.View.get();
	VertexFetch = TUniformBufferRef<FTroupeMeshVertexFetchParams>::CreateUniformBufferImmediate(Params,
		EUniformBufferUsage::UniformBuffer_MultiFrame);
	for (FTroupeVertexFactory& Factory : Variants)
	{
		// The factories only borrow these two pointers: VertexFetch holds the first buffer, and
		// the second belongs to the caller.
		Factory.VertexFetchUniformBuffer = VertexFetch.GetReference();
		Factory.AnimCollectionUniformBuffer = AnimCollectionUniformBuffer;
	}
}

// Safe to reorder only with care: the factories drop their pointers to the shared uniform buffer
// before it is released, and GPUData goes last because the streams and views refer to its buffers.
void FTroupeLODRenderResources::ReleaseResources()
{
	for (FTroupeVertexFactory& Factory : Variants)
	{
		Factory.ReleaseResource();
		Factory.VertexFetchUniformBuffer = nullptr;
		Factory.AnimCollectionUniformBuffer = nullptr;
	}
	VertexFetch.SafeRelease();
	GPUData.ReleaseResource();
}
