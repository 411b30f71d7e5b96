// RHI resources and render-side data on the Null backend: uniform blocks holding buffer views, vertex declarations
// with shared and null streams, buffer locks, skeletal-mesh GPU data, render-target readback, PNG files, shader
// sources and material proxies.

#include "Engine/Texture2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "ImageWriter.h"
#include "MaterialRenderProxy.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/FileHelper.h"
#include "RHICommandList.h"
#include "RenderTestHelpers.h"
#include "ShaderCore.h"
#include "ShaderSource.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshRenderResources.h"
#include "UniformBuffer.h"
#include "VertexFactory.h"
#include "VertexFactoryType.h"

#include <filesystem>

namespace
{
// The two integers fill the first 8 bytes, so with 64-bit pointers Values sits at offset 8 and
// Extra at 16. The members end at 24 and the 16-byte alignment rounds the size up to 32. The first
// test checks the offset of Values, so a member added in front of it changes the expected number.
struct alignas(16) FTestViewsBlock
{
	uint32 Count = 0;
	uint32 Padding = 0;
	FRHIShaderResourceView* Values = nullptr;
	FRHIShaderResourceView* Extra = nullptr;
};
// Declares both view pointers as resources of the block. The order given here is the order in
// which the layout lists them, and the first test indexes the list by it.
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTestViewsBlock, "TestViews", SHADER_PARAMETER_SRV(FTestViewsBlock, Values),
	SHADER_PARAMETER_SRV(FTestViewsBlock, Extra));

// Lives at namespace scope because factories return its address from GetType and the registry
// finds it by name. Its own name keeps it from being refused as a duplicate.
const FVertexFactoryType GTestSkinnedType("FTestSkinnedVertexFactory", "/Engine/Private/LocalVertexFactory.glsl",
	EVertexFactoryFlags::None);

// A factory over a skeletal LOD's buffers, with the second UV channel and the colour left out.
class FTestSkinnedVertexFactory final : public FVertexFactory
{
public:
	explicit FTestSkinnedVertexFactory(const FSkeletalMeshLODGPUData& InLOD) : LOD(InLOD) {}
	const FVertexFactoryType* GetType() const override { return &GTestSkinnedType; }
	// Collects the elements first and builds the declaration last, from the complete list. The
	// push order matters to the test, which reads elements 1 and 2 as the tangents and 3 and 4 as
	// the missing attributes.
	void InitRHI(FRHICommandListBase&) override
	{
		FVertexDeclarationElementList Elements;
		Elements.push_back(AccessStreamComponent(LOD.GetPositionComponent(), 0));
		// Both tangent components come from one buffer with different offsets, so they are
		// expected to share a stream and not to add one each.
		Elements.push_back(AccessStreamComponent(LOD.GetTangentXComponent(), 1));
		Elements.push_back(AccessStreamComponent(LOD.GetTangentZComponent(), 2));
		// A component without a buffer stands for an attribute the mesh lacks. With stride 0 every
		// vertex reads the same element, and this one and the next end up on the same null stream.
		Elements.push_back(AccessStreamComponent(FVertexStreamComponent(nullptr, 0, 0, EVertexElementType::VET_Color), 13));
		Elements.push_back(AccessStreamComponent(FVertexStreamComponent(nullptr, 0, 0, EVertexElementType::VET_UShort4), 14));
		InitDeclaration(Elements);
	}

private:
	// Held by reference, so the LOD data must outlive the factory.
	const FSkeletalMeshLODGPUData& LOD;
};

// Builds a mesh with one LOD and a single triangle. NumVertices must be at least 3, because the
// indices name vertices 0 to 2 and an influence is set on vertex 1.
USkeletalMesh* MakeSkinnedMesh(int32 NumVertices, int32 Influences, bool b16BitWeights)
{
	USkeletalMesh* Mesh = NewObject<USkeletalMesh>();
	FSkeletalMeshLODRenderData& LOD = Mesh->GetOrCreateRenderData().LODRenderData.emplace_back();
	for (int32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		LOD.Positions.emplace_back(static_cast<float>(Vertex), 0.0f, 0.0f);
	}
	LOD.Indices = {0, 1, 2};
	LOD.SkinWeightVertexBuffer.Init(NumVertices, Influences, false, b16BitWeights);
	// The weight is the largest value of the chosen width, which reads as 1.0 once normalised:
	// 65535 for 16 bits, 255 for 8.
	LOD.SkinWeightVertexBuffer.SetInfluence(1, 0, 3, b16BitWeights ? 65535 : 255);
	return Mesh;
}
} // namespace

TEST(RHIResourceTests, UniformBlocksCarryTheirBufferViews)
{
	FScopedRHI RHI(ERHIBackend::Null);
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	const std::vector<float> Floats = {1, 2, 3, 4};
	FBufferRHIRef Buffer = RHICreateBuffer(RHICmdList, {"Values", 16, 4, EBufferUsageFlags::ShaderResource}, Floats.data());
	FShaderResourceViewRHIRef View = RHICreateShaderResourceView(RHICmdList, Buffer, EPixelFormat::PF_R32_FLOAT);

	FTestViewsBlock Block;
	// Extra keeps its null default, so the block carries one bound view and one empty slot.
	Block.Count = 4;
	Block.Values = View.get();
	auto Ref = TUniformBufferRef<FTestViewsBlock>::CreateUniformBufferImmediate(Block, EUniformBufferUsage::UniformBuffer_SingleFrame);
	const FRHIUniformBuffer* RHIBlock = Ref.GetReference();
	ASSERT_NE(RHIBlock, nullptr);
	ASSERT_NE(RHIBlock->GetLayout(), nullptr);
	EXPECT_EQ(RHIBlock->GetLayout()->GetShaderVariableName(), "TestViews");
	ASSERT_EQ(RHIBlock->GetLayout()->GetResourceMembers().size(), 2u);
	const FShaderParameterResourceMember& Member = RHIBlock->GetLayout()->GetResourceMembers()[0];
	EXPECT_STREQ(Member.Name, "Values");
	EXPECT_EQ(Member.Offset, 8u);
	// The block is queried by byte offset, not by member index, so the offset from the layout is
	// what ties the two together.
	EXPECT_EQ(RHIBlock->GetResourceAt(Member.Offset), View.get());
	// An unset view is a valid state and reads back as null.
	EXPECT_EQ(RHIBlock->GetResourceAt(RHIBlock->GetLayout()->GetResourceMembers()[1].Offset), nullptr);
	EXPECT_EQ(RHIBlock->GetResourceAt(1000), nullptr) << "reads outside the block are refused";
}

TEST(RHIResourceTests, BufferLocksMoveTheRevisionAndRefuseBadRanges)
{
	FScopedRHI RHI(ERHIBackend::Null);
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	FBufferRHIRef Buffer = RHICreateBuffer(RHICmdList, {"Dynamic", 64, 4, EBufferUsageFlags::Dynamic}, nullptr);
	// Taken before the lock, so the check further down sees whether the lock and unlock pair moved
	// it.
	const uint64 Revision = Buffer->GetRevision();
	auto* Words = static_cast<uint32*>(RHICmdList.LockBuffer(Buffer.get(), 0, 64, RLM_WriteOnly));
	ASSERT_NE(Words, nullptr);
	// A buffer holds one lock at a time. The refused call must leave the first lock intact, since
	// the write and unlock below still rely on it.
	EXPECT_EQ(RHICmdList.LockBuffer(Buffer.get(), 0, 64, RLM_WriteOnly), nullptr) << "already locked";
	Words[3] = 0xABCD;
	RHICmdList.UnlockBuffer(Buffer.get());
	EXPECT_GT(Buffer->GetRevision(), Revision);
	// Word 3 covers bytes 12 to 15; the value is visible in the buffer's contents once the lock is
	// released.
	EXPECT_EQ(reinterpret_cast<const uint32*>(Buffer->GetData())[3], 0xABCDu);
	// The buffer is unlocked by now, so the range alone causes the refusal: 60 + 8 = 68 is past
	// the 64 bytes.
	EXPECT_EQ(RHICmdList.LockBuffer(Buffer.get(), 60, 8, RLM_WriteOnly), nullptr);
	// Offset plus size wraps around here: the largest 64-bit value plus 8 gives 7, which looks
	// smaller than 64. A range check that merely adds the two would let it through.
	EXPECT_EQ(RHICmdList.LockBuffer(Buffer.get(), ~0ull, 8, RLM_WriteOnly), nullptr);
}

TEST(RHIResourceTests, SkeletalMeshGPUDataHasTypedViewsOfEveryStream)
{
	FScopedRHI RHI(ERHIBackend::Null);
	// WeightBytes is vertices times influences times bytes per influence. An influence takes 2
	// bytes with 8-bit weights and 3 with 16-bit ones, which gives 80 and 120 bytes for 10
	// vertices with 4 influences.
	struct FCase
	{
		bool b16BitWeights;
		EPixelFormat WeightFormat;
		uint64 WeightBytes;
	};
	for (const FCase& Case :
		{FCase{false, EPixelFormat::PF_R8G8B8A8, 10 * 4 * 2}, FCase{true, EPixelFormat::PF_R16G16B16A16_UNORM, 10 * 4 * 3}})
	{
		std::shared_ptr<FSkeletalMeshGPURenderData> Data = FSkeletalMeshGPURenderData::Build(*MakeSkinnedMesh(10, 4, Case.b16BitWeights));
		ASSERT_TRUE(Data);
		ASSERT_EQ(Data->LODs.size(), 1u);
		// The buffers and views checked below exist only after this call; Build just prepares the
		// data.
		Data->InitResources(FRHICommandListImmediate::Get());
		const FSkeletalMeshLODGPUData& LOD = *Data->LODs[0];
		EXPECT_EQ(LOD.GetNumVertices(), 10u);
		// Ten positions of three 4-byte floats make 120 bytes, and the view over them counts
		// single floats, hence 30 elements.
		EXPECT_EQ(LOD.PositionBuffer->GetSize(), 120u);
		EXPECT_EQ(LOD.PositionSRV->GetNumElements(), 30u) << "a Buffer<float> of positions";
		EXPECT_EQ(LOD.TangentSRV->GetNumElements(), 20u) << "two float4 per vertex";
		EXPECT_EQ(LOD.TexCoordSRV->GetFormat(), EPixelFormat::PF_G32R32F);
		EXPECT_EQ(LOD.SkinWeightBuffer->GetSize(), Case.WeightBytes + FSkeletalMeshLODGPUData::SkinWeightPaddingBytes)
			<< "the weights, then zero padding for the last vertex's fetch";
		EXPECT_EQ(LOD.SkinWeightSRV->GetFormat(), Case.WeightFormat);
		// Three indices in 12 bytes, so each is stored in 32 bits.
		EXPECT_EQ(LOD.IndexBuffer->GetSize(), 12u);

		FTestSkinnedVertexFactory Factory(LOD);
		Factory.InitResource(FRHICommandListImmediate::Get());
		// Position, the shared tangent stream, and one null stream for both missing attributes.
		ASSERT_EQ(Factory.GetStreams().size(), 3u);
		const FVertexDeclarationElementList& Elements = Factory.GetDeclaration()->GetElements();
		ASSERT_EQ(Elements.size(), 5u);
		// The tangent elements share a stream and differ in offset: the second starts at 16, after
		// one float4, and the stride of 32 spans both.
		EXPECT_EQ(Elements[1].StreamIndex, Elements[2].StreamIndex);
		EXPECT_EQ(Elements[1].Offset, 0u);
		EXPECT_EQ(Elements[2].Offset, 16u);
		EXPECT_EQ(Elements[2].Stride, 32u);
		EXPECT_EQ(Elements[3].StreamIndex, Elements[4].StreamIndex);
		EXPECT_EQ(Elements[3].Stride, 0u) << "null streams repeat their first element";
		EXPECT_EQ(Factory.GetStreams()[Elements[3].StreamIndex].VertexBuffer, GetNullVertexBuffer());
		Data->ReleaseResources();
		// Releasing drops the buffer references but keeps the LOD object, which Data still owns,
		// so the reference to it stays usable here.
		EXPECT_FALSE(LOD.PositionBuffer);
	}
}

TEST(RHIResourceTests, RenderTargetsReadBackExactlyTheirPixels)
{
	FScopedRHI RHI(ERHIBackend::Null);
	UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
	EXPECT_EQ(Target->GameThread_GetRenderTargetResource(), nullptr) << "no size, no resource";
	Target->ClearColor = FLinearColor(1.0f, 0.0f, 0.0f, 1.0f);
	Target->InitAutoFormat(12, 7);
	FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
	ASSERT_NE(Resource, nullptr);
	EXPECT_EQ(Resource->GetFormat(), EPixelFormat::PF_FloatRGBA);
	std::vector<FColor> Pixels;
	ASSERT_TRUE(Resource->ReadPixels(Pixels));
	ASSERT_EQ(Pixels.size(), 12u * 7u);
	// Nothing has been drawn, so the red can come only from ClearColor, which was set before the
	// resource was created.
	EXPECT_EQ(Pixels[0], FColor(255, 0, 0, 255));

	Target->ResizeTarget(3, 5);
	// The resource is fetched again after the resize and the earlier pointer is not reused. The
	// pixel array still holds 84 entries at this point, so the count of 15 also shows that
	// ReadPixels replaces its contents.
	Resource = Target->GameThread_GetRenderTargetResource();
	ASSERT_TRUE(Resource->ReadPixels(Pixels));
	EXPECT_EQ(Pixels.size(), 15u);
	Target->InitAutoFormat(100000, 2);
	EXPECT_EQ(Target->SizeX, 16384) << "sizes are clamped";
}

TEST(RHIResourceTests, ScreenshotsAreWrittenAsPNG)
{
	const std::string Path = ::testing::TempDir() + "/render-tests/shot.png";
	std::vector<FColor> Pixels(6 * 4);
	for (size_t Index = 0; Index < Pixels.size(); ++Index)
	{
		// The red values run from 0 to 23 * 10 = 230. They fit in a byte and are all different, so
		// swapped or shifted pixels would be noticed.
		Pixels[Index] = FColor(static_cast<uint8>(Index * 10), 20, 30, 255);
	}
	std::string Error;
	ASSERT_TRUE(FImageWriter::SavePNG(Path, 6, 4, Pixels, &Error)) << Error;
	int32 Width = 0;
	int32 Height = 0;
	std::vector<FColor> Loaded;
	ASSERT_TRUE(FImageWriter::LoadPNG(Path, Width, Height, Loaded));
	EXPECT_EQ(Width, 6);
	EXPECT_EQ(Height, 4);
	EXPECT_EQ(Loaded, Pixels);
	// 5 by 4 needs 20 pixels and 24 are passed.
	EXPECT_FALSE(FImageWriter::SavePNG(Path, 5, 4, Pixels, &Error)) << "wrong pixel count";
	// No temporary file may remain beside the picture, neither from the successful save nor from
	// the refused one.
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));
}

TEST(RHIResourceTests, ShaderSourcesExpandIncludesOnce)
{
	const std::string Dir = ::testing::TempDir() + "/render-shaders";
	std::filesystem::create_directories(Dir + "/Sub");
	FFileHelper::SaveStringToFile("#include \"Sub/B.glsl\"\n#include \"/RenderTest/Common.glsl\"\nA\n", Dir + "/A.glsl");
	FFileHelper::SaveStringToFile("#include \"/RenderTest/Common.glsl\"\nB\n", Dir + "/Sub/B.glsl");
	FFileHelper::SaveStringToFile("COMMON\n", Dir + "/Common.glsl");
	FFileHelper::SaveStringToFile("#include \"/RenderTest/Missing.glsl\"\n", Dir + "/Broken.glsl");
	FFileHelper::SaveStringToFile("#include <A.glsl>\n", Dir + "/Malformed.glsl");
	FFileHelper::SaveStringToFile("#include \"Loop.glsl\"\n", Dir + "/Loop.glsl");
	// The virtual paths used by the includes and loads below resolve only once this folder is
	// mapped.
	ASSERT_TRUE(AddShaderSourceDirectoryMapping("/RenderTest", Dir));

	std::string Source;
	std::string Error;
	ASSERT_TRUE(FShaderSource::Load("/RenderTest/A.glsl", Source, Error)) << Error;
	// A pulls in B first, and B pulls in Common, which gives COMMON and then B. A's own include of
	// Common adds nothing the second time, so only A's text follows. The include lines themselves
	// disappear.
	EXPECT_EQ(Source, "COMMON\nB\nA\n");
	EXPECT_TRUE(FShaderSource::Load("/RenderTest/Loop.glsl", Source, Error)) << "a file includes itself only once";
	EXPECT_FALSE(FShaderSource::Load("/RenderTest/Broken.glsl", Source, Error));
	// The error names the file that could not be found, not just the one that asked for it.
	EXPECT_NE(Error.find("/RenderTest/Missing.glsl"), std::string::npos) << Error;
	EXPECT_FALSE(FShaderSource::Load("/RenderTest/Malformed.glsl", Source, Error));
	EXPECT_FALSE(FShaderSource::Load("/RenderTest/../A.glsl", Source, Error)) << "paths may not climb out";
	EXPECT_TRUE(FShaderSource::Load("/Engine/Private/Common.glsl", Source, Error)) << "the engine's own folder is mapped";
}

TEST(RHIResourceTests, MaterialProxiesFollowTheirMaterialsParameters)
{
	FScopedRHI RHI(ERHIBackend::Null);
	UMaterial* Base = MakeDefaultMaterial(FLinearColor(0.5f, 0.5f, 0.5f, 1.0f));
	Base->ShadingModelName = "VoxelPalette";
	UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Base, nullptr);
	Instance->SetVectorParameterValue("BaseColor", FLinearColor(1.0f, 0.0f, 0.0f, 1.0f));
	std::shared_ptr<FMaterialRenderProxy> Proxy = FMaterialRenderProxyCache::Get().FindOrCreate(Instance);
	ASSERT_TRUE(Proxy);
	EXPECT_EQ(FMaterialRenderProxyCache::Get().FindOrCreate(Instance), Proxy) << "one proxy per material";
	EXPECT_EQ(Proxy->GetShadingModel(), "VoxelPalette");
	EXPECT_EQ(Proxy->GetShaderFile(), "/Engine/Private/Materials/VoxelPalette.glsl");
	// The instance's override takes the place of the base value and does not add a second entry.
	ASSERT_EQ(Proxy->GetRenderData().Vectors.size(), 1u);
	EXPECT_EQ(Proxy->GetRenderData().Vectors[0].second, FLinearColor(1.0f, 0.0f, 0.0f, 1.0f)) << "the instance's value wins";
	EXPECT_EQ(Proxy->FindTexture("TextureAtlas"), nullptr);

	UTexture2D* Atlas = UTexture2D::CreateTransient(6, 1);
	Instance->SetTextureParameterValue("TextureAtlas", Atlas);
	// Parameter changes reach an existing proxy through Refresh. The same Proxy pointer is used
	// afterwards, so it is updated in place.
	FMaterialRenderProxyCache::Get().Refresh();
	FTextureResource* Texture = Proxy->FindTexture("TextureAtlas");
	ASSERT_NE(Texture, nullptr);
	ASSERT_NE(Texture->GetTextureRHI(), nullptr);
	EXPECT_EQ(Texture->GetSizeX(), 6u);
	const FMaterialUniformShaderParameters* Block =
		static_cast<const FMaterialUniformShaderParameters*>(Proxy->GetUniformBuffer()->GetContents());
	// The mask has one bit per texture slot, and 2 is bit 1 alone.
	EXPECT_EQ(Block->TextureMask, 2u) << "the atlas slot is bound";
	EXPECT_EQ(Block->BaseColor.X, 1.0f);

	// The atlas's pixels change: the texture is uploaded again.
	FTexture2DMipMap* Mip = Atlas->GetMip(0);
	Mip->Data[0] = 200;
	Atlas->UpdateResource();
	FMaterialRenderProxyCache::Get().Refresh();
	// The texture is looked up again because the update may have replaced the earlier resource.
	// The byte written to the mip must have reached the RHI texture.
	EXPECT_EQ(Proxy->FindTexture("TextureAtlas")->GetTextureRHI()->GetCPUData()[0], 200);
}
