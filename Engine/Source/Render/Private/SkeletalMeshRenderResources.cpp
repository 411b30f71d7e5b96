/*
 * Prepares a skeletal mesh's vertex, index and skin weight data for the GPU, one object per LOD.
 * Build fills CPU arrays from the mesh's render data, InitRHI uploads them into buffers and
 * creates the shader views, and the component getters describe those buffers to a vertex factory.
 * The getters use the buffer references as they stand, so they are useful only between InitRHI and
 * ReleaseRHI.
 */
#include "SkeletalMeshRenderResources.h"

#include "SkeletalMesh.h"
#include "SkeletalMeshRenderData.h"

FSkeletalMeshLODGPUData::FSkeletalMeshLODGPUData(const FSkeletalMeshLODRenderData& LOD, std::string InName) : Name(std::move(InName))
{
	const FSkinWeightVertexBuffer& Weights = LOD.GetSkinWeightVertexBuffer();
	NumVertices = static_cast<uint32>(LOD.GetNumVertices());
	Positions = LOD.Positions;
	// Two entries per vertex, tangent X then tangent Z: vertex 3 owns entries 6 and 7. Both are
	// constants, as are the texture coordinates and colours below; the positions, indices and skin
	// weights come from the LOD.
	Tangents.reserve(NumVertices * 2);
	for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		Tangents.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
		Tangents.emplace_back(0.0f, 0.0f, 1.0f, 1.0f);
	}
	TexCoords.assign(NumVertices, FVector2f(0.0f, 0.0f));
	Colors.assign(NumVertices, FColor(255, 255, 255, 255));
	Indices = LOD.Indices;
	MaxBoneInfluences = Weights.GetMaxBoneInfluences();
	b16BitBoneIndices = Weights.Use16BitBoneIndex();
	b16BitBoneWeights = Weights.Use16BitBoneWeight();
	SkinWeightStride = Weights.GetVertexStride();
	SkinWeights = Weights.GetData();
	// Vertex fetch reads four (or eight) indices and weights per vertex whatever the stride holds; zero padding
	// keeps the last vertex's fetch inside the buffer.
	SkinWeights.resize(SkinWeights.size() + SkinWeightPaddingBytes, 0);
}

// Buffers come first because each view is created from its finished buffer. The CPU arrays are
// left in place, so the upload can be repeated after ReleaseRHI.
void FSkeletalMeshLODGPUData::InitRHI(FRHICommandListBase& RHICmdList)
{
	const EBufferUsageFlags Usage = EBufferUsageFlags::Static | EBufferUsageFlags::VertexBuffer | EBufferUsageFlags::ShaderResource;
	PositionBuffer = RHICreateBuffer(RHICmdList, {Name + ".Positions", Positions.size() * sizeof(FVector3f), sizeof(FVector3f), Usage},
		Positions.data());
	TangentBuffer = RHICreateBuffer(RHICmdList, {Name + ".Tangents", Tangents.size() * sizeof(FVector4f), 2 * sizeof(FVector4f), Usage},
		Tangents.data());
	TexCoordBuffer = RHICreateBuffer(RHICmdList, {Name + ".TexCoords", TexCoords.size() * sizeof(FVector2f), sizeof(FVector2f), Usage},
		TexCoords.data());
	ColorBuffer = RHICreateBuffer(RHICmdList, {Name + ".Colors", Colors.size() * sizeof(FColor), sizeof(FColor), Usage}, Colors.data());
	// The byte size includes the zero padding added by the constructor, so dividing it by the
	// stride does not give the vertex count.
	SkinWeightBuffer =
		RHICreateBuffer(RHICmdList, {Name + ".SkinWeights", SkinWeights.size(), SkinWeightStride, Usage}, SkinWeights.data());
	IndexBuffer = RHICreateBuffer(RHICmdList,
		{Name + ".Indices", Indices.size() * sizeof(uint32), 4, EBufferUsageFlags::Static | EBufferUsageFlags::IndexBuffer},
		Indices.data());
	// One element is a single float, so a shader reads three in a row: vertex 5 starts at element
	// 15.
	PositionSRV = RHICreateShaderResourceView(RHICmdList, PositionBuffer, EPixelFormat::PF_R32_FLOAT);
	// One element is a whole four-float vector, so vertex 5 has its tangent X at element 10 and
	// its tangent Z at element 11.
	TangentSRV = RHICreateShaderResourceView(RHICmdList, TangentBuffer, EPixelFormat::PF_A32B32G32R32F);
	TexCoordSRV = RHICreateShaderResourceView(RHICmdList, TexCoordBuffer, EPixelFormat::PF_G32R32F);
	ColorSRV = RHICreateShaderResourceView(RHICmdList, ColorBuffer, EPixelFormat::PF_R8G8B8A8);
	// An element is four channels: 8 bytes with 16-bit weights, 4 bytes otherwise. Shader code
	// that indexes this view has to step by the matching size.
	SkinWeightSRV = RHICreateShaderResourceView(RHICmdList, SkinWeightBuffer,
		b16BitBoneWeights ? EPixelFormat::PF_R16G16B16A16_UNORM : EPixelFormat::PF_R8G8B8A8);
}

void FSkeletalMeshLODGPUData::ReleaseRHI()
{
	// Views are dropped before the buffers they look into.
	PositionSRV.reset();
	TangentSRV.reset();
	TexCoordSRV.reset();
	ColorSRV.reset();
	SkinWeightSRV.reset();
	PositionBuffer.reset();
	TangentBuffer.reset();
	TexCoordBuffer.reset();
	ColorBuffer.reset();
	SkinWeightBuffer.reset();
	IndexBuffer.reset();
}

FVertexStreamComponent FSkeletalMeshLODGPUData::GetPositionComponent() const
{
	return FVertexStreamComponent(PositionBuffer, 0, sizeof(FVector3f), EVertexElementType::VET_Float3);
}

FVertexStreamComponent FSkeletalMeshLODGPUData::GetTangentXComponent() const
{
	return FVertexStreamComponent(TangentBuffer, 0, 2 * sizeof(FVector4f), EVertexElementType::VET_Float4);
}

// Reads the same interleaved buffer as GetTangentXComponent with the same two-vector stride, but
// starts one vector in, which is where the constructor puts tangent Z.
FVertexStreamComponent FSkeletalMeshLODGPUData::GetTangentZComponent() const
{
	return FVertexStreamComponent(TangentBuffer, sizeof(FVector4f), 2 * sizeof(FVector4f), EVertexElementType::VET_Float4);
}

FVertexStreamComponent FSkeletalMeshLODGPUData::GetTexCoordComponent() const
{
	return FVertexStreamComponent(TexCoordBuffer, 0, sizeof(FVector2f), EVertexElementType::VET_Float2);
}

FVertexStreamComponent FSkeletalMeshLODGPUData::GetColorComponent() const
{
	return FVertexStreamComponent(ColorBuffer, 0, sizeof(FColor), EVertexElementType::VET_Color);
}

// Returns null when the mesh has no render data. The LODs keep the order of the source array, and
// buffer names follow from it, such as the mesh name plus ".LOD0.Positions". No RHI buffer exists
// until InitResources has run.
std::shared_ptr<FSkeletalMeshGPURenderData> FSkeletalMeshGPURenderData::Build(const USkeletalMesh& Mesh)
{
	const FSkeletalMeshRenderData* RenderData = Mesh.GetResourceForRendering();
	if (RenderData == nullptr)
	{
		return nullptr;
	}
	auto Result = std::make_shared<FSkeletalMeshGPURenderData>();
	for (size_t LOD = 0; LOD < RenderData->LODRenderData.size(); ++LOD)
	{
		Result->LODs.push_back(
			std::make_unique<FSkeletalMeshLODGPUData>(RenderData->LODRenderData[LOD], Mesh.GetName() + ".LOD" + std::to_string(LOD)));
	}
	return Result;
}

void FSkeletalMeshGPURenderData::InitResources(FRHICommandListBase& RHICmdList)
{
	for (const std::unique_ptr<FSkeletalMeshLODGPUData>& LOD : LODs)
	{
		LOD->InitResource(RHICmdList);
	}
}

void FSkeletalMeshGPURenderData::ReleaseResources()
{
	for (const std::unique_ptr<FSkeletalMeshLODGPUData>& LOD : LODs)
	{
		LOD->ReleaseResource();
	}
}
