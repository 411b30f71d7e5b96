// The GLSL vertex program against its C++ twin: for meshes of every influence count (with 8- and 16-bit indices and
// weights), two instances with distinct current and previous transforms and frames, every vertex's current and
// previous world position must agree to 1e-4; and the same for the scene's instance data (GPU-scene draws) of a
// walking, moving instance beside a still one. The GLSL side fetches the raw bytes as the shader lays them out
// (the C++ side reads the factory's declared streams), so a wrong stream offset or stride shows as a mismatch.

#include "DynamicRHI.h"
#include "InstanceSceneData.h"
#include "Misc/Paths.h"
#include "RHICommandList.h"
#include "RenderCommands.h"
#include "ShaderCore.h"
#include "ShaderSource.h"
#include "SkeletalMeshRenderData.h"
#include "Scene.h"
#include "TroupeClusterComponent.h"
#include "TroupeProxy.h"
#include "TroupeRenderScene.h"
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"
#include "TroupeVertexFactory.h"
#include "TroupeVertexProgram.h"
#include "UniformBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace
{
// CPU copy of the std140 block TroupeSkinTest in SkinTestMain. The uints pack 4 bytes apart in
// declaration order on both sides, so a field moved or inserted here has to move in the GLSL too.
// Strides and offsets count bytes, and the two Bytes fields are 1 or 2. Padding brings the seven
// real values up to 32 bytes.
struct alignas(16) FTroupeSkinTestParameters
{
	uint32 NumVertices = 0;
	uint32 IndexStride = 0;
	uint32 IndexBytes = 0;
	uint32 WeightStride = 0;
	uint32 WeightOffset = 0;
	uint32 WeightBytes = 0;
	uint32 bSceneInstances = 0;
	uint32 Padding = 0;
};
} // namespace

// The name has to be the GLSL block's name, because RunSkinTestProgram binds the buffer without
// naming it.
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTroupeSkinTestParameters, "TroupeSkinTest");

namespace
{
constexpr uint32 NumVertices = 6;
constexpr uint32 NumInstances = 2;
// Caps the width of the one-row target in the scene test: 256 vertices x 2 instances x 6 values is
// 3072 pixels.
constexpr uint32 MaxSceneVertices = 256;
// SkinTestMain spells this number out as 6u when it decodes the pixel column, so the two change
// together.
constexpr uint32 ValuesPerVertex = 6;

// One triangle made from gl_VertexID alone: vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3)
// in clip space, which covers the whole viewport. The fragment shader therefore runs once for each
// pixel of the row and needs no vertex buffer.
const char* FullScreenVertexShader = R"(#version 450 core
void main()
{
	vec2 Corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
	gl_Position = vec4(Corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Pixel x holds value x % 6 (current xyz, previous xyz) of vertex (x / 6) % NumVertices of draw instance
// x / (6 NumVertices), as the bits of the float in the pixel's four bytes. Draw instance i is the primitive's i-th
// scene instance when bSceneInstances is set.
const char* SkinTestMain = R"(
layout(std140) uniform TroupeSkinTest
{
	uint NumVertices;
	uint IndexStride;
	uint IndexBytes;
	uint WeightStride;
	uint WeightOffset;
	uint WeightBytes;
	uint bSceneInstances;
} TestUB;
uniform samplerBuffer TroupeVertexFetch_VF_PositionBuffer;
uniform usamplerBuffer Test_BoneIndexWords;
uniform usamplerBuffer Test_SkinWeightWords;
layout(location = 0) out vec4 OutColor;

uint FetchByte(usamplerBuffer Words, uint Offset)
{
	return (texelFetch(Words, int(Offset >> 2u)).r >> ((Offset & 3u) * 8u)) & 0xFFu;
}

uint FetchValue(usamplerBuffer Words, uint Offset, uint Bytes)
{
	return Bytes == 2u ? FetchByte(Words, Offset) | (FetchByte(Words, Offset + 1u) << 8u) : FetchByte(Words, Offset);
}

void main()
{
	uint Pixel = uint(gl_FragCoord.x);
	uint Value = Pixel % 6u;
	uint Vertex = (Pixel / 6u) % TestUB.NumVertices;
	uint DrawInstance = Pixel / (6u * TestUB.NumVertices);
	FTroupeVertexInput In;
	In.Position = vec3(texelFetch(TroupeVertexFetch_VF_PositionBuffer, int(Vertex * 3u)).r,
		texelFetch(TroupeVertexFetch_VF_PositionBuffer, int(Vertex * 3u + 1u)).r, texelFetch(TroupeVertexFetch_VF_PositionBuffer, int(Vertex * 3u + 2u)).r);
	float WeightScale = TestUB.WeightBytes == 2u ? 65535.0 : 255.0;
	for (uint Influence = 0u; Influence < 4u; ++Influence)
	{
		In.BoneIndices[Influence] = FetchValue(Test_BoneIndexWords, Vertex * TestUB.IndexStride + Influence * TestUB.IndexBytes, TestUB.IndexBytes);
		In.ExtraBoneIndices[Influence] = FetchValue(Test_BoneIndexWords, Vertex * TestUB.IndexStride + (Influence + 4u) * TestUB.IndexBytes, TestUB.IndexBytes);
		uint WeightBase = Vertex * TestUB.WeightStride + TestUB.WeightOffset;
		In.BoneWeights[Influence] = float(FetchValue(Test_SkinWeightWords, WeightBase + Influence * TestUB.WeightBytes, TestUB.WeightBytes)) / WeightScale;
		In.ExtraBoneWeights[Influence] = float(FetchValue(Test_SkinWeightWords, WeightBase + (Influence + 4u) * TestUB.WeightBytes, TestUB.WeightBytes)) / WeightScale;
	}
	FTroupeInstance Instance;
	if (TestUB.bSceneInstances != 0u)
	{
		Instance = TroupeGetSceneInstanceAt(PrimitiveUB.InstanceSceneDataOffset + DrawInstance);
	}
	else
	{
		Instance = TroupeGetPerViewInstance(DrawInstance);
	}
	vec3 Current = TroupeSkinnedWorldPosition(In, Instance.LocalToWorld, Instance.Frame);
	vec3 Previous = TroupeSkinnedWorldPosition(In, Instance.PrevLocalToWorld, Instance.PrevFrame);
	float Result = Value < 3u ? Current[Value] : Previous[Value - 3u];
	OutColor = unpackUnorm4x8(floatBitsToUint(Result));
}
)";

struct FCase
{
	int32 Influences;
	bool b16BitIndices;
	bool b16BitWeights;
};

// The test program: the engine's common blocks, the Troupe vertex factory source and the test's main.
FGraphicsProgramRHIRef MakeSkinTestProgram(std::string& Error)
{
	FShaderSource::EnsureEngineShaderDirectory();
	std::string Common;
	std::string Factory;
	// The first load that fails leaves its message in Error and the null program reaches the
	// caller, whose ASSERT_TRUE prints it.
	if (!FShaderSource::Load("/Engine/Private/Common.glsl", Common, Error) ||
		!FShaderSource::Load("/Plugin/Troupe/Private/TroupeVertexFactory.ush", Factory, Error))
	{
		return nullptr;
	}
	// The order matters: #version has to come first in GLSL, and the functions and structs of the
	// factory source must be declared before the test's main uses them.
	return GDynamicRHI->CreateGraphicsProgram("TroupeSkinTest", FullScreenVertexShader,
		std::string("#version 450 core\n") + Common + Factory + SkinTestMain, Error);
}

// Runs Program over Vertices x Instances x 6 pixels with the factory's blocks, the LOD's raw index and weight
// words and whatever BindInstances binds; the floats the pixels hold, or empty when the read fails.
std::vector<float> RunSkinTestProgram(FRHIGraphicsProgram* Program, const FTroupeMeshLODData& LOD, const FTroupeVertexFactory& Factory,
	uint32 Vertices, uint32 Instances, bool bSceneInstances, const std::function<void(FRHICommandListImmediate&)>& BindInstances)
{
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	const FSkeletalMeshLODGPUData& GPU = LOD.RenderResources->GetGPUData();
	FTroupeSkinTestParameters Test;
	Test.NumVertices = Vertices;
	// Bone indices come from the LOD's own BoneIndexBuffer, while weights come from the mesh's
	// skin weight buffer. Each buffer reports its own element width, so the index width here is
	// not reused for the weight offset below.
	Test.IndexBytes = LOD.BoneIndexBuffer.Is16Bit() ? 2 : 1;
	Test.IndexStride = static_cast<uint32>(LOD.BoneIndexBuffer.GetMaxInfluences()) * Test.IndexBytes;
	const uint32 WeightIndexBytes = GPU.Use16BitBoneIndex() ? 2 : 1;
	Test.WeightBytes = GPU.Use16BitBoneWeight() ? 2 : 1;
	Test.WeightStride = GPU.GetSkinWeightStride();
	// In the skin weight buffer a vertex's weights follow its bone indices, so the weights start
	// after all index slots. With 8 slots of 2-byte indices that is byte 16 of each stride.
	Test.WeightOffset = static_cast<uint32>(GPU.GetMaxBoneInfluences()) * WeightIndexBytes;
	Test.bSceneInstances = bSceneInstances ? 1u : 0u;
	const auto TestBlock =
		TUniformBufferRef<FTroupeSkinTestParameters>::CreateUniformBufferImmediate(Test, EUniformBufferUsage::UniformBuffer_SingleDraw);
	// Both buffers are viewed as 32-bit words whatever their element width; FetchByte picks the
	// byte by shifting. Byte 6, for example, is word 1 shifted right by 16. One shader can so read
	// 8- and 16-bit data.
	FShaderResourceViewRHIRef IndexWords =
		RHICreateShaderResourceView(RHICmdList, LOD.BoneIndexBuffer.VertexBuffer, EPixelFormat::PF_R32_UINT);
	FShaderResourceViewRHIRef WeightWords = RHICreateShaderResourceView(RHICmdList, GPU.SkinWeightBuffer, EPixelFormat::PF_R32_UINT);

	FRHITextureDesc TargetDesc;
	TargetDesc.Name = "TroupeSkinTestTarget";
	TargetDesc.SizeX = static_cast<int32>(ValuesPerVertex * Vertices * Instances);
	TargetDesc.SizeY = 1;
	// Four 8-bit channels carry the 32 bits of one float. unpackUnorm4x8 turns each byte into
	// n/255 and the write to the target turns it back into n, so the bits survive without a float
	// render target.
	TargetDesc.Format = EPixelFormat::PF_B8G8R8A8;
	TargetDesc.Flags = ETextureCreateFlags::RenderTargetable | ETextureCreateFlags::ShaderResource;
	FTextureRHIRef Target = GDynamicRHI->CreateTexture2D(TargetDesc, nullptr, 0);
	FRHIRenderPassInfo Pass;
	Pass.ColorTarget = Target.get();
	Pass.bClearColor = true;
	RHICmdList.BeginRenderPass(Pass);
	RHICmdList.SetViewport(0, 0, TargetDesc.SizeX, 1);
	// The vertex shader has no inputs, so the declaration is empty; positions, indices and weights
	// are fetched in the fragment shader.
	FVertexDeclarationRHIRef NoStreams = GDynamicRHI->CreateVertexDeclaration({});
	FGraphicsPipelineState Pipeline;
	Pipeline.Program = Program;
	Pipeline.VertexDeclaration = NoStreams.get();
	Pipeline.CullMode = ERasterizerCullMode::CM_None;
	Pipeline.bDepthTest = false;
	Pipeline.bDepthWrite = false;
	RHICmdList.SetGraphicsPipelineState(Pipeline);
	RHICmdList.SetUniformBuffer(Factory.AnimCollectionUniformBuffer);
	RHICmdList.SetUniformBuffer(Factory.VertexFetchUniformBuffer);
	RHICmdList.SetUniformBuffer(TestBlock.GetReference());
	RHICmdList.SetShaderResourceView("Test_BoneIndexWords", IndexWords.get());
	RHICmdList.SetShaderResourceView("Test_SkinWeightWords", WeightWords.get());
	// The caller supplies the instance source here: the per-view block, or the primitive's block
	// with the scene's tables. It has to be bound before the draw and match bSceneInstances, which
	// selects the branch the shader takes.
	BindInstances(RHICmdList);
	// One triangle, one hardware instance. The instances under test are not drawn as such; the
	// shader derives them from the pixel column.
	RHICmdList.DrawPrimitive(0, 1, 1);
	RHICmdList.EndRenderPass();
	std::vector<FColor> Pixels;
	std::vector<float> Values;
	// A failed or short read gives an empty vector, which the size assertion in
	// ExpectProgramsAgree then reports.
	if (!GDynamicRHI->ReadSurfaceData(Target.get(), Pixels) || Pixels.size() != static_cast<size_t>(TargetDesc.SizeX))
	{
		return Values;
	}
	for (const FColor& Pixel : Pixels)
	{
		// Red is the lowest byte because unpackUnorm4x8 puts the least significant byte in x.
		// Going by channel name keeps this independent of the BGRA order in memory. 1.0f, which is
		// 0x3F800000, arrives as R 0, G 0, B 0x80, A 0x3F.
		const uint32 Bits = uint32(Pixel.R) | (uint32(Pixel.G) << 8) | (uint32(Pixel.B) << 16) | (uint32(Pixel.A) << 24);
		float Value;
		std::memcpy(&Value, &Bits, 4);
		Values.push_back(Value);
	}
	return Values;
}

// Every vertex and instance: the GLSL values (as RunSkinTestProgram lays them out) against the C++ program's, run
// with FirstInstance + i for draw instance i.
void ExpectProgramsAgree(const std::vector<float>& Gpu, const FTroupeVertexProgram& Cpp, uint32 Vertices, uint32 Instances,
	uint32 FirstInstance, std::vector<FTroupeVertexProgram::FResult>* OutResults = nullptr)
{
	// A failed ASSERT leaves only this function, not the test that called it, so OutResults can
	// come back short.
	ASSERT_EQ(Gpu.size(), static_cast<size_t>(ValuesPerVertex * Vertices * Instances));
	for (uint32 Instance = 0; Instance < Instances; ++Instance)
	{
		for (uint32 Vertex = 0; Vertex < Vertices; ++Vertex)
		{
			FTroupeVertexProgram::FResult Expected;
			ASSERT_TRUE(Cpp.Run(Vertex, FirstInstance + Instance, Expected));
			if (OutResults != nullptr)
			{
				OutResults->push_back(Expected);
			}
			// Same order as the shader's Value: 0 to 2 are the current position, 3 to 5 the
			// previous one.
			const float ExpectedValues[ValuesPerVertex] = {Expected.Position.X, Expected.Position.Y, Expected.Position.Z,
				Expected.PrevPosition.X, Expected.PrevPosition.Y, Expected.PrevPosition.Z};
			for (uint32 Value = 0; Value < ValuesPerVertex; ++Value)
			{
				// Inverse of the shader's column decoding. With 6 vertices, instance 1, vertex 2,
				// value 3 is (6 + 2) * 6 + 3 = 51; the shader gets back 51 % 6 = 3, (51 / 6) % 6 =
				// 2 and 51 / 36 = 1.
				const float Got = Gpu[(Instance * Vertices + Vertex) * ValuesPerVertex + Value];
				// The tolerance is absolute up to magnitude 1 and relative above it: a coordinate
				// near -300 may differ by 0.03, since float precision shrinks as values grow.
				EXPECT_NEAR(Got, ExpectedValues[Value], 1e-4f * std::max(1.0f, std::abs(ExpectedValues[Value])))
					<< "instance " << Instance << " vertex " << Vertex << " value " << Value;
			}
		}
	}
}

class TroupeVertexProgramTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FRHIInitOptions Options;
		Options.Backend = ERHIBackend::OpenGL;
		Options.bDebugContext = true;
		bReady = RHIInit(Options);
		// Without a context a developer's machine skips, but under CI the test fails, so that a
		// broken setup there cannot pass as a skip.
		if (!bReady)
		{
			if (std::getenv("CI") != nullptr)
			{
				FAIL() << "no OpenGL 4.5 context under CI";
			}
			GTEST_SKIP() << "no OpenGL 4.5 context (EGL surfaceless with Mesa is needed)";
		}
		// The mapping outlives a single test, so it is added only when an earlier test has not
		// done so already.
		if (AllShaderSourceDirectoryMappings().count("/Plugin/Troupe") == 0)
		{
			const char* Root = std::getenv("BW_ROOT");
			AddShaderSourceDirectoryMapping("/Plugin/Troupe", std::string(Root ? Root : ".") + "/Plugins/Troupe/Shaders");
		}
	}
	void TearDown() override
	{
		// GoogleTest calls TearDown even when SetUp failed or skipped, and then there is no RHI to
		// query or shut down. The error count is read and the render commands are flushed while
		// the RHI still exists.
		if (bReady)
		{
			EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u);
			FlushRenderingCommands();
			RHIExit();
		}
	}

	// A one-LOD mesh of NumVertices vertices over seven bones with Case's influences, each vertex's weights spread
	// unevenly over them, baked with a sequence that moves every bone.
	UTroupeAnimCollection* MakeCollection(const FCase& Case)
	{
		USkeleton* Skeleton = TroupeTestAssets::MakeSkeleton(Outer.Get());
		const std::vector<std::string> Bones = {"root", "pelvis", "spine", "head", "arm_l", "arm_r", "hand_r"};
		FTestLOD LOD;
		LOD.MaxInfluences = Case.Influences;
		LOD.b16BitIndices = Case.b16BitIndices;
		LOD.Sections.push_back({Bones, static_cast<int32>(NumVertices), Case.Influences});
		USkeletalMesh* Mesh = TroupeTestAssets::MakeMesh(Outer.Get(), Skeleton, Bones, {LOD});
		FSkeletalMeshLODRenderData& Data = Mesh->GetResourceForRendering()->LODRenderData[0];
		// Replaces the weight buffer MakeMesh filled, because the weight width is chosen here. The
		// loop below then has to write every influence of every vertex again.
		Data.SkinWeightVertexBuffer.Init(static_cast<int32>(NumVertices), Case.Influences, Case.b16BitIndices, Case.b16BitWeights);
		const uint32 Full = Case.b16BitWeights ? 65535u : 255u;
		for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
		{
			// Each vertex gets its own position, vertex 2 for example (20, 1, 30), so data fetched
			// from the wrong vertex changes the result.
			Data.Positions[Vertex] =
				FVector3f(10.0f * static_cast<float>(Vertex), 3.0f - static_cast<float>(Vertex), 20.0f + 5.0f * static_cast<float>(Vertex));
			uint32 Left = Full;
			for (int32 Influence = 0; Influence < Case.Influences; ++Influence)
			{
				// Each influence takes half of what is left and the last takes the rest, so the
				// sum is exactly Full. Three 8-bit influences get 127, 64 and 64, which add up to
				// 255.
				const uint32 Weight = Influence + 1 == Case.Influences ? Left : Left / 2;
				Left -= Weight;
				// The 7 is the size of Bones. Stepping by 2 modulo 7 gives a vertex distinct bones
				// for up to seven influences: vertex 0 gets 1, 3, 5, 0, 2, 4, 6. An eighth
				// influence comes back to the first bone.
				Data.SkinWeightVertexBuffer.SetInfluence(static_cast<int32>(Vertex), Influence, (Vertex + 2 * Influence + 1) % 7, Weight);
			}
		}
		UTroupeAnimCollection* Collection = NewObject<UTroupeAnimCollection>(Outer.Get());
		Collection->Skeleton = Skeleton;
		FTroupeMeshDef Def;
		Def.Mesh = Mesh;
		Collection->Meshes = {Def};
		FTroupeSequenceDef Sequence;
		Sequence.Sequence = TroupeTestAssets::MakeSequence(Outer.Get(), Skeleton, "Sway", 1.0f, 11, Bones);
		Sequence.SampleFrequency = 10;
		Collection->Sequences = {Sequence};
		// No room for transitions is needed: the test writes frame indices itself and plays
		// nothing.
		Collection->MaxTransitionPose = 0;
		// Even influence counts bake in high precision, odd ones do not, so the case list covers
		// both. In that list the even counts are also the ones with 16-bit indices.
		Collection->bHighPrecision = Case.Influences % 2 == 0;
		Collection->PostLoad();
		return Collection;
	}

	FTestOuter Outer;
	bool bReady = false;
};
} // namespace

TEST_F(TroupeVertexProgramTest, GlslAndCppAgreeOnSkinnedPositionsForEveryInfluenceCount)
{
	std::string Error;
	FGraphicsProgramRHIRef Program = MakeSkinTestProgram(Error);
	ASSERT_TRUE(Program) << Error;
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();

	// The four combinations of index and weight width each occur once among 1 to 4 influences and
	// once among 5 to 8.
	const FCase Cases[] = {{1, false, false}, {2, true, false}, {3, false, true}, {4, true, true}, {5, false, false}, {6, true, false},
		{7, false, true}, {8, true, true}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(::testing::Message() << Case.Influences << " influences, 16-bit indices " << Case.b16BitIndices << ", 16-bit weights "
										  << Case.b16BitWeights);
		UTroupeAnimCollection* Collection = MakeCollection(Case);
		ASSERT_TRUE(Collection->IsAnimationDataReady());
		const FTroupeMeshLODData& LOD = Collection->Meshes[0].MeshLODData->LODs[0];
		ASSERT_TRUE(LOD.RenderResources);
		const FTroupeVertexFactory* Factory =
			LOD.RenderResources->GetVariant(FTroupeVertexFactory::GetVariantForInfluences(Case.Influences));
		ASSERT_NE(Factory, nullptr);
		ASSERT_NE(Factory->GetDeclaration(), nullptr);

		// Two instances, current and previous transforms apart, drawn in reverse sorted order.
		const FTransform Poses[NumInstances][2] = {
			{FTransform(FRotator(0.0, 30.0, 0.0), FVector(100.0, -50.0, 5.0), FVector(1.0)),
				FTransform(FRotator(0.0, 20.0, 0.0), FVector(90.0, -50.0, 5.0), FVector(1.0))},
			{FTransform(FRotator(10.0, -75.0, 5.0), FVector(-300.0, 40.0, 0.0), FVector(1.5, -1.0, 2.0)),
				FTransform(FRotator(12.0, -70.0, 0.0), FVector(-310.0, 42.0, 1.0), FVector(1.5, -1.0, 2.0))},
		};
		// Current and previous frame of each instance. All four differ, so mixing up instances, or
		// current with previous, picks another pose.
		const uint32 Frames[NumInstances][2] = {{4, 9}, {11, 2}};
		std::vector<float> Transforms;
		std::vector<uint32> FrameWords;
		for (uint32 Instance = 0; Instance < NumInstances; ++Instance)
		{
			for (int32 Which = 0; Which < 2; ++Which)
			{
				// Read as 12 consecutive floats, so FRenderTransform must stay a plain block of at
				// least that many. Each instance adds its current transform, then its previous
				// one: instance 1 starts at float 24 and its previous transform at float 36.
				const FRenderTransform Render(Poses[Instance][Which].ToMatrixWithScale());
				const float* Floats = reinterpret_cast<const float*>(&Render);
				Transforms.insert(Transforms.end(), Floats, Floats + 12);
				FrameWords.push_back(Frames[Instance][Which]);
			}
		}
		// Read from InstanceOffset 1 on: draw instance 0 takes slot 1 and gets instance 1, draw
		// instance 1 takes slot 2 and gets instance 0. The 7 in slot 0 names no instance, so a
		// program that ignores the offset goes wrong.
		const std::vector<uint32> DataIndex = {7, 1, 0};
		const EBufferUsageFlags Usage = EBufferUsageFlags::Dynamic | EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer;
		FBufferRHIRef TransformBuffer =
			RHICreateBuffer(RHICmdList, {"InstanceTransform", Transforms.size() * 4, 16, Usage}, Transforms.data());
		FBufferRHIRef FrameBuffer =
			RHICreateBuffer(RHICmdList, {"InstanceAnimationFrameIndex", FrameWords.size() * 4, 4, Usage}, FrameWords.data());
		FBufferRHIRef DataIndexBuffer =
			RHICreateBuffer(RHICmdList, {"InstanceDataIndex", DataIndex.size() * 4, 4, Usage}, DataIndex.data());
		// Four floats per texel, hence three texels per transform and six per instance.
		FShaderResourceViewRHIRef TransformSRV = RHICreateShaderResourceView(RHICmdList, TransformBuffer, EPixelFormat::PF_A32B32G32R32F);
		FShaderResourceViewRHIRef FrameSRV = RHICreateShaderResourceView(RHICmdList, FrameBuffer, EPixelFormat::PF_R32_UINT);
		FShaderResourceViewRHIRef DataIndexSRV = RHICreateShaderResourceView(RHICmdList, DataIndexBuffer, EPixelFormat::PF_R32_UINT);
		FTroupeVertexFactoryParameters Block;
		Block.InstanceOffset = 1;
		Block.Instance_Transforms = TransformSRV.get();
		Block.Instance_AnimationFrameIndices = FrameSRV.get();
		Block.Instance_DataIndex = DataIndexSRV.get();
		Block.Instance_CustomData = GetPlaceholderBufferSRV();
		const auto InstanceBlock = TUniformBufferRef<FTroupeVertexFactoryParameters>::CreateUniformBufferImmediate(Block,
			EUniformBufferUsage::UniformBuffer_SingleDraw);

		const std::vector<float> Gpu = RunSkinTestProgram(Program.get(), LOD, *Factory, NumVertices, NumInstances, false,
			[&InstanceBlock](FRHICommandListImmediate& Commands) { Commands.SetUniformBuffer(InstanceBlock.GetReference()); });
		// FirstInstance is 0 because the block given to the C++ program already carries
		// InstanceOffset; adding it here would count it twice.
		ExpectProgramsAgree(Gpu, FTroupeVertexProgram(*Factory, Block), NumVertices, NumInstances, 0);
	}
}

// GPU-scene draws: the humanoid walking and moving every frame beside one standing still, read from the scene's
// instance tables as uploaded for a render. Both programs take the previous position from the previous frame and
// the previous world transform, so the walker's positions differ and the still one's coincide.
TEST(TroupeVertexProgramSceneTest, GlslAndCppAgreeOnSceneInstancesWithPreviousTransforms)
{
	FTroupeRenderScene Scene(ERHIBackend::OpenGL, false);
	if (!Scene.IsReady())
	{
		if (std::getenv("CI") != nullptr)
		{
			FAIL() << "no OpenGL 4.5 context under CI";
		}
		GTEST_SKIP() << "no OpenGL 4.5 context (EGL surfaceless with Mesa is needed)";
	}
	const FTroupeInstanceHandle Walker = Scene.Spawn(FVector(0.0, -100.0, 0.0), FRotator(0.0, 30.0, 0.0));
	const FTroupeInstanceHandle Still = Scene.Spawn(FVector(0.0, 200.0, 0.0), FRotator(0.0, -60.0, 0.0), FVector(1.2));
	ASSERT_GT(Scene.Troupe->PlayAnimation(Walker.InstanceIndex, MakeDirectPlayParams(Scene.Humanoid.Walk)), 0.0f);
	int32 Step = 0;
	// Moves the walker inside each tick. After the third step it stands at (120, -70, 0) with yaw
	// 75, and the step before at (80, -80, 0) with yaw 60. The lambda holds references to locals,
	// so those have to outlive the ticks.
	Scene.Troupe->PreActorTickDelegate.BindLambda([&](ATroupeWorld* Troupe, ELevelTick, float) {
		++Step;
		Troupe->SetInstanceTransform(Walker.InstanceIndex,
			FTransform(FRotator(0.0, 30.0 + 15.0 * Step, 0.0), FVector(40.0 * Step, -100.0 + 10.0 * Step, 0.0), FVector(1.0)));
	});
	for (int32 Frame = 0; Frame < 3; ++Frame)
	{
		Scene.Tick(0.1f);
	}
	// The render uploads the instance tables, so it has to come before their views are bound and
	// read below.
	Scene.Render(FVector(-400.0, 0.0, 90.0), FRotator::ZeroRotator, 16);

	const UTroupeClusterComponent* Component = Scene.FindClusterComponent();
	ASSERT_NE(Component, nullptr);
	const auto* Proxy = static_cast<const FTroupeProxy*>(Component->SceneProxy);
	ASSERT_NE(Proxy, nullptr);
	ASSERT_FALSE(Proxy->IsLegacyMode());
	const FPrimitiveSceneInfo* Info = Proxy->GetPrimitiveSceneInfo();
	ASSERT_NE(Info, nullptr);
	ASSERT_EQ(Info->NumInstanceSceneDataEntries, 2u);
	const FTroupeMeshLODData& LOD = Scene.Humanoid.Collection->Meshes[0].MeshLODData->LODs[0];
	const FTroupeVertexFactory* Factory = Scene.GetLOD0Factory();
	ASSERT_NE(Factory, nullptr);
	const uint32 Vertices = std::min<uint32>(MaxSceneVertices, static_cast<uint32>(LOD.BoneIndexBuffer.GetNumVertices()));

	std::string Error;
	FGraphicsProgramRHIRef Program = MakeSkinTestProgram(Error);
	ASSERT_TRUE(Program) << Error;
	const FScene& SceneData = *Scene.Scene;
	const std::vector<float> Gpu =
		RunSkinTestProgram(Program.get(), LOD, *Factory, Vertices, 2, true, [Proxy, &SceneData](FRHICommandListImmediate& Commands) {
			// The primitive's block holds InstanceSceneDataOffset, which the shader adds to the
			// draw instance to find its entry in the scene tables.
			Commands.SetUniformBuffer(Proxy->GetPrimitiveUniformBuffer());
			Commands.SetShaderResourceView("GPUScene_InstanceTransforms", SceneData.GetInstanceTransformsSRV());
			Commands.SetShaderResourceView("GPUScene_PrevInstanceTransforms", SceneData.GetInstancePrevTransformsSRV());
			Commands.SetShaderResourceView("GPUScene_InstanceCustomData", SceneData.GetInstanceCustomDataSRV());
		});
	std::vector<FTroupeVertexProgram::FResult> Results;
	// Scene instances are addressed by their absolute table index, so the C++ side starts at the
	// same offset the shader reads from the primitive's block.
	ExpectProgramsAgree(Gpu, FTroupeVertexProgram(*Factory, FTroupeVertexProgram::FSceneInstances::FromScene(SceneData, *Info)), Vertices,
		2, Info->InstanceSceneDataOffset, &Results);
	// Stops here if ExpectProgramsAgree returned early, since the loops below index Results
	// without checking.
	ASSERT_EQ(Results.size(), 2u * Vertices);

	// Which scene instance is which: the cluster's sorted order is the table's.
	const FTroupeCluster* Cluster = Component->GetCluster();
	ASSERT_NE(Cluster, nullptr);
	ASSERT_EQ(Cluster->SortedInstances.size(), 2u);
	for (uint32 Instance = 0; Instance < 2; ++Instance)
	{
		// Spawn order does not decide the table order, so the walker is recognised by its instance
		// index.
		const bool bWalker = Cluster->SortedInstances[Instance].InstanceIndex == Walker.InstanceIndex;
		EXPECT_TRUE(bWalker || Cluster->SortedInstances[Instance].InstanceIndex == Still.InstanceIndex);
		float Largest = 0.0f;
		for (uint32 Vertex = 0; Vertex < Vertices; ++Vertex)
		{
			const FTroupeVertexProgram::FResult& Result = Results[Instance * Vertices + Vertex];
			Largest = std::max(Largest, (Result.Position - Result.PrevPosition).Size());
			const float* Values = Gpu.data() + (Instance * Vertices + Vertex) * ValuesPerVertex;
			if (!bWalker)
			{
				// Exact equality is intended: this instance is neither moved nor animated, so both
				// positions come from the same inputs through the same arithmetic. A tolerance
				// could hide a slightly stale previous transform.
				EXPECT_EQ(Result.Position, Result.PrevPosition) << "vertex " << Vertex;
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					EXPECT_EQ(Values[Axis], Values[3 + Axis]) << "GLSL, vertex " << Vertex;
				}
			}
		}
		if (bWalker)
		{
			// The last step is (40, 10), about 41 units. Turning and the walk itself add to or
			// take from that per vertex, so only the largest movement is checked, against a lower
			// bound of 30.
			EXPECT_GT(Largest, 30.0f) << "the walker stepped 40 units forward and turned since the previous frame";
		}
	}
}
