// The scene and renderer on the Null backend: what is drawn (recorded draws), per view, per section and material,
// after culling, show-only lists, static draw lists, the scene's instance data and the render delegates.

#include "Components/DirectionalLightComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/PointLightComponent.h"
#include "Components/SceneCaptureComponent2D.h"
#include "Components/StaticMeshComponent.h"
#include "Components/TextRenderComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/TextureRenderTarget2D.h"
#include "HAL/IConsoleManager.h"
#include "InstanceSceneData.h"
#include "MeshElementCollector.h"
#include "PrimitiveSceneProxy.h"
#include "Proxies/ProceduralMeshSceneProxy.h"
#include "Proxies/StaticMeshSceneProxy.h"
#include "RenderCommands.h"
#include "RenderTestHelpers.h"

#include <algorithm>
#include <set>

namespace
{
// Gives each test a Null RHI of its own and reads back the draws it records. The RHI is a member,
// so it starts before SetUp and outlives the worlds and targets that are locals of a test body.
class SceneRenderingTests : public ::testing::Test
{
protected:
	void SetUp() override { GDynamicRHI->ClearDrawRecords(); }
	FScopedRHI RHI{ERHIBackend::Null};

	// Refers to the RHI's live list, not a snapshot: later renders add to it and ClearDrawRecords
	// empties it. Tests that render repeatedly either clear in between or expect the running sum.
	const std::vector<FRHIDrawRecord>& Draws() const { return *GDynamicRHI->GetDrawRecords(); }
	// Matches on a part of the program name, so a test can name just the vertex factory and
	// shading model it cares about.
	int32 CountDraws(const std::string& ProgramPart) const
	{
		return static_cast<int32>(std::count_if(Draws().begin(), Draws().end(),
			[&](const FRHIDrawRecord& Draw) { return Draw.Program.find(ProgramPart) != std::string::npos; }));
	}
};

// Builds a cube of 8 shared corners and 12 triangles, split evenly into sections with a material
// slot each. NumSections must divide 12, or the triangles left over belong to no section. All
// normals point up and the UVs are zero, which is enough for tests that look at draws and
// transforms rather than shading.
UStaticMesh* MakeCubeMesh(float HalfSize, int32 NumSections = 1)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	FStaticMeshGeometry Geometry;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// The bits of the corner number choose the signs of X, Y and Z: corner 5 is binary 101, so
		// it lies at +X, -Y, +Z. The index list below depends on this numbering.
		Geometry.Positions.emplace_back((Corner & 1) ? HalfSize : -HalfSize, (Corner & 2) ? HalfSize : -HalfSize,
			(Corner & 4) ? HalfSize : -HalfSize);
		Geometry.Normals.emplace_back(0.0f, 0.0f, 1.0f);
		Geometry.UV0.emplace_back(0.0f, 0.0f);
		Geometry.Colors.emplace_back(255, 255, 255, 255);
	}
	Geometry.Indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
	const int32 PerSection = 12 / NumSections;
	for (int32 Section = 0; Section < NumSections; ++Section)
	{
		// The second number is the first index and the third the triangle count. With two
		// sections, section 1 starts at index 1 * 6 * 3 = 18 and has 6 triangles.
		Geometry.Sections.push_back({Section, Section * PerSection * 3, PerSection});
		Mesh->StaticMaterials.push_back({nullptr, "Slot" + std::to_string(Section)});
	}
	EXPECT_TRUE(Mesh->SetGeometry(Geometry));
	return Mesh;
}

// Renders one family with a view per camera, side by side in the target. This differs from
// RenderView, which has a single view covering the whole target.
void RenderViews(FScene& Scene, FTextureRenderTargetResource& Target, const std::vector<std::pair<FVector, FRotator>>& Cameras)
{
	auto Family = std::make_unique<FSceneViewFamilyContext>();
	Family->Scene = &Scene;
	Family->RenderTarget = &Target;
	for (const auto& [Location, Rotation] : Cameras)
	{
		FSceneViewInitOptions Options;
		Options.ViewLocation = Location;
		Options.ViewRotation = Rotation;
		// The width is divided in whole pixels: two cameras on a 64 pixel target get 32 each. An
		// uneven division leaves the last columns uncovered.
		Options.SizeX = Target.GetSizeXY().X / static_cast<int32>(Cameras.size());
		Options.SizeY = Target.GetSizeXY().Y;
		// The family's view count before AddView is the index of the new view, so the second of
		// two 32 pixel views starts at X = 32.
		Options.MinX = Options.SizeX * static_cast<int32>(Family->Views.size());
		Family->AddView(std::make_unique<FSceneView>(Options));
	}
	FRendererModule::Get().BeginRenderingViewFamily(std::move(Family));
	FlushRenderingCommands();
}
} // namespace

// Checks that draws come per view and visible section, with the program following the section's
// material. Both cameras face the chunk, the second turned by only 5 degrees, so culling removes
// nothing.
TEST_F(SceneRenderingTests, ChunkSectionsAreBatchedPerViewAndMaterial)
{
	FRenderTestWorld World;
	UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(2000, 0, 0));
	AddVoxelBoxSection(*Chunk, 0, 2, FVector(800, 800, 800));
	AddVoxelBoxSection(*Chunk, 1, 135, FVector(200, 200, 1200));
	// Section 2 is empty and section 3 hidden: neither is drawn.
	Chunk->CreateMeshSection_LinearColor(2, {}, {}, {}, {}, {}, {}, false);
	AddVoxelBoxSection(*Chunk, 3, 3, FVector(100, 100, 100));
	Chunk->SetMeshSectionVisible(3, false);
	// A dynamic instance stands over the voxel material here, and the draw is still expected to
	// carry the parent's shading model in its program name.
	Chunk->SetMaterial(0, UMaterialInstanceDynamic::Create(MakeVoxelMaterial(), Chunk));
	Chunk->SetMaterial(1, MakeDefaultMaterial(FLinearColor(1, 0, 0, 1)));
	// Sections and materials are set first; the tick then sends the render state to the scene,
	// which is when the proxy appears.
	World.Tick();
	ASSERT_NE(Chunk->SceneProxy, nullptr);

	auto Target = MakeTarget(64);
	RenderViews(*World.Scene, *Target, {{FVector(0, 0, 0), FRotator(0, 0, 0)}, {FVector(0, 0, 0), FRotator(0, 5, 0)}});

	// Two views, two drawn sections each; each section's draw carries its own material's program.
	ASSERT_EQ(Draws().size(), 4u);
	EXPECT_EQ(CountDraws("FLocalVertexFactory|VoxelPalette"), 2);
	EXPECT_EQ(CountDraws("FLocalVertexFactory|DefaultLit"), 2);
	for (const FRHIDrawRecord& Draw : Draws())
	{
		// Six faces of two triangles each. Both boxes have the same count, whatever their size.
		EXPECT_EQ(Draw.NumPrimitives, 12u);
		EXPECT_EQ(Draw.CullMode, ERasterizerCullMode::CM_CW);
		// These blocks are looked up by name among those bound to the draw, so their order does
		// not matter.
		for (const char* Block : {"View", "Primitive", "Material", "Lights"})
		{
			EXPECT_NE(std::find(Draw.UniformBuffers.begin(), Draw.UniformBuffers.end(), Block), Draw.UniformBuffers.end()) << Block;
		}
	}
	const FRenderStats Stats = FRendererModule::Get().GetTotalStats();
	EXPECT_GE(Stats.SceneRenders, 1u);
}

// Checks that the proxy's buffers point at the component's own arrays, that the packed contents
// are right bit for bit, and that writing to a buffer detaches it from the component.
TEST_F(SceneRenderingTests, ChunkSectionsUploadTheComponentsOwnArrays)
{
	FRenderTestWorld World;
	UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(0, 0, 0));
	// Values a float cannot hold exactly, a flipped binormal, a bad triangle and short arrays.
	const std::vector<FVector> Vertices = {FVector(0.1, 0, 0), FVector(100.3, 0, 0), FVector(0, 100.7, 0)};
	// Three vertices come with just one normal, UV, colour and tangent, so vertices 1 and 2 must
	// get defaults. The second triangle names vertex 7, while the valid range is 0 to 2.
	Chunk->CreateMeshSection(0, Vertices, {0, 1, 2, 0, 1, 7}, {FVector(0, 0.6, 0.8)}, {FVector2D(0.3, 0.9)}, {FColor(1, 2, 3, 4)},
		{FProcMeshTangent(FVector(0.8, -0.6, 0), true)}, true);
	World.Tick();
	FlushRenderingCommands();
	const auto* Proxy = static_cast<const FProceduralMeshSceneProxy*>(Chunk->SceneProxy);
	ASSERT_NE(Proxy, nullptr);
	ASSERT_EQ(Proxy->GetSections().size(), 1u);
	const FLocalMeshBuffers& Buffers = *Proxy->GetSections()[0].Buffers;
	const FProcMeshSection& Section = *Chunk->GetProcMeshSection(0);

	// One copy: every render buffer reads the section's arrays in place.
	const std::pair<const FBufferRHIRef*, const void*> Shared[] = {{&Buffers.PositionBuffer, Section.Positions.data()},
		{&Buffers.TangentXBuffer, Section.TangentX.data()}, {&Buffers.TangentZBuffer, Section.TangentZ.data()},
		{&Buffers.UVBuffer, Section.UV0.data()}, {&Buffers.ColorBuffer, Section.Colors.data()},
		{&Buffers.IndexBuffer, Section.Indices.data()}};
	// Comparing addresses, not contents, is what proves sharing: a copy with equal bytes would
	// fail here.
	for (const auto& [Buffer, Data] : Shared)
	{
		ASSERT_NE(*Buffer, nullptr);
		EXPECT_TRUE((*Buffer)->IsShared()) << (*Buffer)->GetName();
		EXPECT_EQ(static_cast<const void*>((*Buffer)->GetData()), Data) << (*Buffer)->GetName();
	}

	// The bytes are those the renderer always uploaded: each value cast to float, defaults for the padding.
	const auto* Positions = reinterpret_cast<const FVector3f*>(Buffers.PositionBuffer->GetData());
	ASSERT_EQ(Buffers.PositionBuffer->GetSize(), 3 * sizeof(FVector3f));
	for (size_t Vertex = 0; Vertex < 3; ++Vertex)
	{
		// The expected values are cast from double in the same way, so exact comparison works even
		// for 0.1 and 100.3.
		EXPECT_EQ(Positions[Vertex], FVector3f(static_cast<float>(Vertices[Vertex].X), static_cast<float>(Vertices[Vertex].Y), 0.0f));
	}
	// Normals and tangents are packed 10-10-10-2 (x in the low bits, the binormal's sign in w), read by the vertex
	// factory as normalised signed integers: 0.6 -> 307, 0.8 -> 409, -0.6 -> -307 (two's complement), -1 -> 3.
	ASSERT_EQ(Buffers.TangentZBuffer->GetSize(), 3 * sizeof(uint32));
	ASSERT_EQ(Buffers.TangentXBuffer->GetSize(), 3 * sizeof(uint32));
	const auto* TangentZ = reinterpret_cast<const uint32*>(Buffers.TangentZBuffer->GetData());
	// The normal (0, 0.6, 0.8) scales by 511: 306.6 rounds to 307 and 408.8 to 409. The top two
	// bits are 3, which is -1 in two bits, for the flipped binormal.
	EXPECT_EQ(TangentZ[0], 0u | (307u << 10) | (409u << 20) | (3u << 30));
	// Vertex 2 had no normal and gets (0, 0, 1): 511 in the third field, and 1 in the top bits for
	// an unflipped binormal.
	EXPECT_EQ(TangentZ[2], 0u | (0u << 10) | (511u << 20) | (1u << 30));
	const auto* TangentX = reinterpret_cast<const uint32*>(Buffers.TangentXBuffer->GetData());
	// A negative value wraps within its ten bits: -307 is stored as 1024 - 307 = 717. Without the
	// wrap its sign bits would spill into the next field.
	EXPECT_EQ(TangentX[0], 409u | ((1024u - 307u) << 10) | (0u << 20) | (3u << 30));
	// The default tangent is (1, 0, 0) with a positive sign.
	EXPECT_EQ(TangentX[1], 511u | (1u << 30));
	// The vertex declaration has to agree with the packed data: one 32-bit word per vertex, read
	// as a packed normal. A float3 type or a longer stride would misread the buffers checked
	// above.
	const FLocalVertexFactory::FDataType Factory = Buffers.MakeVertexFactoryData();
	EXPECT_EQ(Factory.TangentBasisComponents[0].Type, EVertexElementType::VET_PackedNormal);
	EXPECT_EQ(Factory.TangentBasisComponents[1].Type, EVertexElementType::VET_PackedNormal);
	EXPECT_EQ(Factory.TangentBasisComponents[1].Stride, sizeof(uint32));
	const auto* UVs = reinterpret_cast<const FVector2f*>(Buffers.UVBuffer->GetData());
	EXPECT_EQ(UVs[0], FVector2f(static_cast<float>(0.3), static_cast<float>(0.9)));
	EXPECT_EQ(UVs[1], FVector2f(0.0f, 0.0f));
	const auto* Colors = reinterpret_cast<const FColor*>(Buffers.ColorBuffer->GetData());
	EXPECT_EQ(Colors[0], FColor(1, 2, 3, 4));
	// A vertex without a colour becomes opaque white.
	EXPECT_EQ(Colors[1], FColor(255, 255, 255, 255));
	EXPECT_EQ(Buffers.IndexBuffer->GetSize(), 3 * sizeof(uint32)) << "the triangle naming vertex 7 is dropped";
	EXPECT_EQ(Proxy->GetSections()[0].NumTriangles, 1u);

	// A write to a shared buffer copies it first: the component's arrays never change under it.
	Buffers.PositionBuffer->GetMutableData()[0] ^= 0xFF;
	EXPECT_FALSE(Buffers.PositionBuffer->IsShared());
	EXPECT_EQ(Section.Positions[0], FVector3f(static_cast<float>(0.1), 0.0f, 0.0f));
}

// Turns the camera around a fixed chunk and counts draws. The chunk has one section, so a visible
// chunk gives exactly one draw.
TEST_F(SceneRenderingTests, ChunksOutsideTheViewAreCulled)
{
	// The target is square, so the 90 degree view reaches 45 degrees from its axis both sideways
	// and up. At a yaw of 40 the chunk's centre is still inside. At 90 the box's nearest corner is
	// still about 70 degrees off the axis.
	struct FCase
	{
		const char* Name;
		FRotator CameraRotation;
		size_t ExpectedDraws;
	};
	// The chunk stands 3000 units along +X from the camera.
	const FCase Cases[] = {
		{"in front", FRotator(0, 0, 0), 1},
		{"behind", FRotator(0, 180, 0), 0},
		{"to the side", FRotator(0, 90, 0), 0},
		{"above, looking up", FRotator(90, 0, 0), 0},
		{"at the edge of a 90 degree view", FRotator(0, 40, 0), 1},
	};
	FRenderTestWorld World;
	UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(3000, 0, 0));
	AddVoxelBoxSection(*Chunk, 0, 5, FVector(1600, 1600, 1600));
	World.Tick();
	auto Target = MakeTarget(32);
	for (const FCase& Case : Cases)
	{
		// SetUp clears once per test only, so the draws of the previous case have to be dropped
		// here.
		GDynamicRHI->ClearDrawRecords();
		RenderView(*World.Scene, *Target, FVector(0, 0, 0), Case.CameraRotation);
		EXPECT_EQ(Draws().size(), Case.ExpectedDraws) << Case.Name;
	}
}

// A scale of -1 on one axis gives the transform a negative determinant and reverses the triangles'
// winding on screen. The cull mode must switch with it, or the inside of the box would be drawn.
// The unmirrored counterpart is CM_CW in the batching test.
TEST_F(SceneRenderingTests, MirroredPrimitivesCullTheOtherFaces)
{
	FRenderTestWorld World;
	UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(2000, 0, 0));
	AddVoxelBoxSection(*Chunk, 0, 5, FVector(100, 100, 100));
	Chunk->SetWorldScale3D(FVector(-1, 1, 1));
	World.Tick();
	auto Target = MakeTarget(32);
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	ASSERT_EQ(Draws().size(), 1u);
	EXPECT_EQ(Draws()[0].CullMode, ERasterizerCullMode::CM_CCW);
}

// Checks that static mesh batches are gathered once and reused by later renders until an update is
// requested.
TEST_F(SceneRenderingTests, StaticMeshBatchesAreCachedAndGatheredAgainOnRequest)
{
	FRenderTestWorld World;
	UStaticMeshComponent* Mesh = World.SpawnWithComponent<UStaticMeshComponent>(FVector(1000, 0, 0));
	Mesh->SetStaticMesh(MakeCubeMesh(50.0f, 2));
	World.Tick();
	ASSERT_NE(Mesh->SceneProxy, nullptr);
	auto Target = MakeTarget(32);
	// Taken after the tick but before the first render, so the difference shows how many gathers
	// the renders themselves caused.
	const uint64 GathersBefore = World.Scene->GetNumStaticMeshGathers();
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	EXPECT_EQ(World.Scene->GetNumStaticMeshGathers() - GathersBefore, 1u);
	// One draw per section, each frame.
	EXPECT_EQ(Draws().size(), 4u);
	// The cube's 12 triangles are split over two sections.
	EXPECT_EQ(Draws()[0].NumPrimitives, 6u);

	// The request is answered by the next render, which raises the difference from 1 to 2.
	World.Scene->RequestStaticMeshUpdate_RenderThread(Mesh->SceneProxy);
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	EXPECT_EQ(World.Scene->GetNumStaticMeshGathers() - GathersBefore, 2u);
}

// Runs the same five instances through both paths, switched by the console variable, and tells the
// paths apart by the data bound to the draw and by its instance count.
TEST_F(SceneRenderingTests, InstancedMeshesUseTheScenesInstanceDataOrTheirOwnPath)
{
	IConsoleVariable* GPUScene = IConsoleManager::Get().FindConsoleVariable("r.GPUScene");
	ASSERT_NE(GPUScene, nullptr);
	struct FCase
	{
		int32 GPUSceneValue;
		const char* Expected;
	};
	for (const FCase& Case : {FCase{1, "GPUScene_InstanceIds"}, FCase{0, "InstancedMeshVF"}})
	{
		// Set before the world is built, so that its scene starts out in the mode under test.
		GPUScene->Set(std::to_string(Case.GPUSceneValue).c_str());
		FRenderTestWorld World;
		EXPECT_EQ(World.Scene->UsesGPUScene(), Case.GPUSceneValue != 0);
		UInstancedStaticMeshComponent* Voxels = World.SpawnWithComponent<UInstancedStaticMeshComponent>(FVector(0, 0, 0));
		Voxels->SetStaticMesh(MakeCubeMesh(50.0f));
		// Three instances in front of the camera, two behind it.
		Voxels->AddInstances({FTransform(FVector(1000, 0, 0)), FTransform(FVector(1000, 200, 0)), FTransform(FVector(1500, -200, 0)),
								 FTransform(FVector(-1000, 0, 0)), FTransform(FVector(-1500, 0, 0))},
			false);
		World.Tick();
		auto* Proxy = static_cast<FInstancedStaticMeshSceneProxy*>(Voxels->SceneProxy);
		ASSERT_NE(Proxy, nullptr);
		// The proxy has to agree with its scene about the path, since the scene's instance data
		// exists for one mode only.
		EXPECT_EQ(Proxy->UsesSceneInstances(), Case.GPUSceneValue != 0);
		auto Target = MakeTarget(32);
		GDynamicRHI->ClearDrawRecords();
		RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
		// However many instances survive, they share a single draw, so the instance count below is
		// where culling shows.
		ASSERT_EQ(Draws().size(), 1u) << Case.GPUSceneValue;
		const FRHIDrawRecord& Draw = Draws()[0];
		EXPECT_NE(Draw.Program.find("FInstancedStaticMeshVertexFactory"), std::string::npos);
		// The scene culls instances per view; without it the component draws all of its instances.
		EXPECT_EQ(Draw.NumInstances, Case.GPUSceneValue ? 3u : 5u);
		// The two expected names belong to different kinds of binding, so both lists are searched
		// and one check serves both cases.
		const bool bFound = std::find(Draw.Resources.begin(), Draw.Resources.end(), Case.Expected) != Draw.Resources.end() ||
			std::find(Draw.UniformBuffers.begin(), Draw.UniformBuffers.end(), Case.Expected) != Draw.UniformBuffers.end();
		EXPECT_TRUE(bFound) << Case.Expected;
		if (Case.GPUSceneValue)
		{
			// The table holds the instances behind the camera too: culling affects the draw's
			// count of 3, not what the scene stores.
			EXPECT_EQ(World.Scene->GetNumSceneInstances(), 5u);
		}
	}
	// The variable outlives this test, and the instance table test asserts that its scene uses the
	// instance data.
	GPUScene->Set("1");
}

// Compares the scene's instance table with transforms computed here, by moving a point through
// both. Also checks that the previous transforms equal the current ones when none were given.
TEST_F(SceneRenderingTests, SceneInstanceTableHoldsWorldTransformsAndPrimitivesWithoutPreviousOnesStandStill)
{
	// A turned, unevenly scaled primitive, so that any mix-up of rows, columns or the order of the product shows, and
	// one that is only moved (the shortcut for primitives whose instances are given in world space).
	const FTransform PrimitiveTransforms[] = {FTransform(FRotator(10.0, 35.0, -5.0), FVector(300, -20, 10), FVector(1.5, 0.5, 2.0)),
		FTransform(FVector(-250, 40, 120))};
	const std::vector<FTransform> Instances = {FTransform(FRotator(0.0, 90.0, 0.0), FVector(1000, 0, 0), FVector(1.0, 2.0, 1.0)),
		FTransform(FRotator(30.0, -20.0, 45.0), FVector(-40, 250, 75), FVector(0.5))};
	FRenderTestWorld World;
	ASSERT_TRUE(World.Scene->UsesGPUScene());
	for (const FTransform& PrimitiveTransform : PrimitiveTransforms)
	{
		UInstancedStaticMeshComponent* Voxels = World.SpawnWithComponent<UInstancedStaticMeshComponent>(FVector(0, 0, 0));
		Voxels->SetWorldTransform(PrimitiveTransform);
		Voxels->SetStaticMesh(MakeCubeMesh(50.0f));
		Voxels->AddInstances(Instances, false);
	}
	World.Tick();
	auto Target = MakeTarget(16);
	// The table is read after a render, with the tick before it having sent both primitives to the
	// scene.
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));

	const std::vector<float>& Table = World.Scene->GetInstanceTransformData();
	// Each instance takes three rows of four floats, so two primitives with two instances make 48.
	ASSERT_EQ(Table.size(), 12u * Instances.size() * std::size(PrimitiveTransforms));
	for (size_t Primitive = 0; Primitive < std::size(PrimitiveTransforms); ++Primitive)
	{
		for (size_t Instance = 0; Instance < Instances.size(); ++Instance)
		{
			// Vectors are multiplied from the left, so the instance's transform applies first and
			// the primitive's second.
			const FMatrix Expected = Instances[Instance].ToMatrixWithScale() * PrimitiveTransforms[Primitive].ToMatrixWithScale();
			// Three different nonzero coordinates, so swapped axes or a missing translation change
			// the result.
			const FVector Local(7.0, -3.0, 11.0);
			const FVector4 World4 = Expected.TransformPosition(Local);
			// Primitives follow in spawn order with their instances together: instance 1 of
			// primitive 1 starts at float (1 * 2 + 1) * 12 = 36.
			const float* Rows = Table.data() + (Primitive * Instances.size() + Instance) * 12;
			for (int32 Component = 0; Component < 3; ++Component)
			{
				const float* Row = Rows + Component * 4;
				// A row holds the three factors for X, Y and Z and then the translation, so the
				// point's implied fourth coordinate is 1.
				const double Got = Row[0] * Local.X + Row[1] * Local.Y + Row[2] * Local.Z + Row[3];
				EXPECT_NEAR(Got, World4[Component], 1e-3)
					<< "primitive " << Primitive << " instance " << Instance << " component " << Component;
			}
		}
	}
	EXPECT_EQ(World.Scene->GetInstancePrevTransformData(), Table) << "without previous transforms an instance's previous is its current";
	ASSERT_NE(World.Scene->GetInstancePrevTransformsSRV(), nullptr);
	// One view element is a row of four floats: 48 floats give 12 elements.
	EXPECT_EQ(World.Scene->GetInstancePrevTransformsSRV()->GetNumElements(), Table.size() / 4);
}

// Previous transforms count only if the proxy declares them and supplies one per instance. In
// other cases the previous table must repeat the current transforms, with the primitive's current
// transform as well.
TEST_F(SceneRenderingTests, DeclaredPreviousInstanceTransformsAreUploadedWithThePrimitivesPreviousTransform)
{
	FRenderTestWorld World;
	UInstancedStaticMeshComponent* Voxels = World.SpawnWithComponent<UInstancedStaticMeshComponent>(FVector(500, 0, 0));
	Voxels->SetStaticMesh(MakeCubeMesh(50.0f));
	Voxels->AddInstances({FTransform(FVector(0, 0, 0)), FTransform(FRotator(0, 90, 0), FVector(0, 300, 0))}, false);
	World.Tick();
	auto Target = MakeTarget(16);
	// A first render with ordinary data; the cases below then change the buffers of a primitive
	// the scene already knows.
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	ASSERT_NE(Voxels->SceneProxy, nullptr);
	// The instanced mesh proxy stands in for a proxy with previous transforms: its buffers are rewritten here.
	FInstanceSceneDataBuffers* Buffers = Voxels->SceneProxy->GetInstanceSceneDataBuffers();
	ASSERT_NE(Buffers, nullptr);
	// A copy, so the expected values do not depend on the buffers rewritten in the loop.
	const std::vector<FRenderTransform> Current = Buffers->GetInstanceTransforms();
	ASSERT_EQ(Current.size(), 2u);
	const FMatrix PrimitiveToWorld = Buffers->GetPrimitiveToWorld();
	const FMatrix PrevPrimitiveToWorld = FTranslationMatrix(FVector(480, -5, 0));
	const std::vector<FRenderTransform> Prev = {FRenderTransform(FTranslationMatrix(FVector(-30, 0, 0))),
		FRenderTransform(FMatrix(FRotationMatrix(FRotator(0, 60, 0))) * FTranslationMatrix(FVector(0, 280, 10)))};
	struct FCase
	{
		const char* Name;
		bool bDeclared;
		size_t NumPrev;
		bool bUsesPrev;
	};
	// Two cases break the count with the declaration in place, and one breaks the declaration with
	// the count in place. One missing transform rejects the whole set, not just the instance that
	// lacks it.
	const FCase Cases[] = {{"declared", true, 2, true}, {"one short", true, 1, false}, {"written but not declared", false, 2, false},
		{"declared, none", true, 0, false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Buffers->bDeclaresPrevTransforms = Case.bDeclared;
		const FInstanceDataAccessTag Tag(4242);
		// The same tag opens and closes the write, and the render comes only after the access has
		// ended.
		FInstanceSceneDataBuffers::FWriteView Write = Buffers->BeginWriteAccess(Tag);
		Write.PrevPrimitiveToRelativeWorld = PrevPrimitiveToWorld;
		Write.PrevInstanceToPrimitiveRelative.assign(Prev.begin(), Prev.begin() + static_cast<std::ptrdiff_t>(Case.NumPrev));
		// True in all four cases, so this flag alone must not be enough to make the scene use the
		// previous data.
		Write.bHasPrevTransforms = true;
		Buffers->EndWriteAccess(Tag);
		RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
		const std::vector<float>& Table = World.Scene->GetInstanceTransformData();
		const std::vector<float>& PrevTable = World.Scene->GetInstancePrevTransformData();
		ASSERT_EQ(Table.size(), 24u);
		ASSERT_EQ(PrevTable.size(), 24u);
		for (size_t Instance = 0; Instance < 2; ++Instance)
		{
			// For instance 0 the previous X is -30 + 480 = 450 when the data is used, and 0 + 500
			// = 500 when it falls back. Mixing previous instances with the current primitive would
			// give 470 and fail too.
			const FMatrix Expected = Case.bUsesPrev ? FMatrix(Prev[Instance].ToMatrix44f()) * PrevPrimitiveToWorld
													: FMatrix(Current[Instance].ToMatrix44f()) * PrimitiveToWorld;
			float ExpectedRows[12];
			FRenderTransform(Expected).ToShaderRows(ExpectedRows);
			for (size_t Float = 0; Float < 12; ++Float)
			{
				EXPECT_NEAR(PrevTable[Instance * 12 + Float], ExpectedRows[Float], 1e-3) << "instance " << Instance << " float " << Float;
			}
		}
	}
}

// A label gets a proxy and counts as a primitive of the scene, yet adds no draw even straight
// ahead of the camera.
TEST_F(SceneRenderingTests, TextLabelsHaveRenderStateButDrawNothing)
{
	FRenderTestWorld World;
	UTextRenderComponent* Label = World.SpawnWithComponent<UTextRenderComponent>(FVector(500, 0, 0));
	Label->SetText("1, 2, 3");
	World.Tick();
	EXPECT_NE(Label->SceneProxy, nullptr);
	auto Target = MakeTarget(32);
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0));
	EXPECT_TRUE(Draws().empty());
	Label->DestroyComponent();
	World.Tick();
	// The label was the scene's only primitive, so zero shows that destroying the component
	// removed it.
	EXPECT_EQ(World.Scene->GetNumPrimitives_GameThread(), 0);
}

// Captures the same two meshes twice, once with a show-only list and once with a hidden component,
// and counts the delegate calls around them.
TEST_F(SceneRenderingTests, SceneCapturesShowOnlyTheirListsAndFireTheRenderDelegates)
{
	FRenderTestWorld World;
	AActor* Shown = nullptr;
	UProceduralMeshComponent* ShownMesh = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(500, 0, 0), &Shown);
	AddVoxelBoxSection(*ShownMesh, 0, 9, FVector(100, 100, 100));
	UProceduralMeshComponent* OtherMesh = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(500, 50, 0));
	AddVoxelBoxSection(*OtherMesh, 0, 10, FVector(100, 100, 100));
	World.Tick();

	int32 PreRenders = 0;
	int32 PostRenders = 0;
	// Both lambdas count into locals by reference. In the post delegate the pre count must be
	// exactly one ahead, which also shows that the two calls come in pairs.
	const FDelegateHandle Pre = FRendererModule::Get().GetOnPreSceneRender().AddLambda([&](FRDGBuilder&) { ++PreRenders; });
	const FDelegateHandle Post = FRendererModule::Get().GetOnPostSceneRender().AddLambda([&](FRDGBuilder&) {
		// Drawing is done by the time the post delegates run.
		EXPECT_EQ(PreRenders, PostRenders + 1);
		++PostRenders;
	});

	USceneCaptureComponent2D* Capture = World.SpawnWithComponent<USceneCaptureComponent2D>(FVector(0, 0, 0));
	// With both automatic captures off, the explicit CaptureScene calls are the ones counted.
	Capture->bCaptureEveryFrame = false;
	Capture->bCaptureOnMovement = false;
	UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
	// This call must fail without rendering: the delegate counts at the end are 2, although
	// CaptureScene is called three times.
	EXPECT_FALSE(Capture->CaptureScene()) << "no target yet";
	Target->InitAutoFormat(32, 32);
	Capture->TextureTarget = Target;
	Capture->PrimitiveRenderMode = ESceneCapturePrimitiveRenderMode::PRM_UseShowOnlyList;
	// Takes the components of the actor returned by the spawn, so the second mesh stays off the
	// list though it is in view.
	Capture->ShowOnlyActorComponents(Shown);
	GDynamicRHI->ClearDrawRecords();
	ASSERT_TRUE(Capture->CaptureScene());
	FlushRenderingCommands();
	EXPECT_EQ(Draws().size(), 1u);

	// The show-only list is still filled, but in this mode it no longer limits what is drawn; the
	// hidden component does.
	Capture->PrimitiveRenderMode = ESceneCapturePrimitiveRenderMode::PRM_RenderScenePrimitives;
	Capture->HideComponent(ShownMesh);
	GDynamicRHI->ClearDrawRecords();
	ASSERT_TRUE(Capture->CaptureScene());
	FlushRenderingCommands();
	EXPECT_EQ(Draws().size(), 1u) << "only the other mesh";
	EXPECT_EQ(PreRenders, 2);
	EXPECT_EQ(PostRenders, 2);
	// The renderer module outlives this test, so handlers left in place would write to counters
	// that no longer exist.
	FRendererModule::Get().GetOnPreSceneRender().Remove(Pre);
	FRendererModule::Get().GetOnPostSceneRender().Remove(Post);
}

// Follows one proxy through a move, a change of sections, the removal of its scene and the making
// of a new one. The world is held by pointer so that the test can destroy it within its own body.
TEST_F(SceneRenderingTests, ProxiesFollowTheirComponentsAndGoWithTheWorld)
{
	auto World = std::make_unique<FRenderTestWorld>();
	UProceduralMeshComponent* Chunk = World->SpawnWithComponent<UProceduralMeshComponent>(FVector(2000, 0, 0));
	AddVoxelBoxSection(*Chunk, 0, 5, FVector(100, 100, 100));
	World->Tick();
	FPrimitiveSceneProxy* Proxy = Chunk->SceneProxy;
	ASSERT_NE(Proxy, nullptr);
	Chunk->SetWorldLocation(FVector(3000, 100, 0));
	World->Tick();
	FlushRenderingCommands();
	EXPECT_EQ(Chunk->SceneProxy, Proxy) << "a move keeps the proxy";
	// The same proxy now reports the new place, in its transform as well as in its bounds.
	EXPECT_NEAR(Proxy->GetLocalToWorld().GetOrigin().X, 3000.0, 1e-6);
	EXPECT_NEAR(Proxy->GetBounds().Origin.Y, 100.0, 1e-6);

	// New sections recreate the render state: a new proxy.
	AddVoxelBoxSection(*Chunk, 1, 6, FVector(100, 100, 100));
	World->Tick();
	EXPECT_NE(Chunk->SceneProxy, nullptr);
	// The count stays at one, so the old proxy left the scene when the new one came in.
	EXPECT_EQ(World->Scene->GetNumPrimitives_GameThread(), 1);

	// A scene made for a world that already has components picks them up.
	UWorld* Raw = World->World;
	FRendererModule::Get().RemoveScene(Raw);
	// Removing the scene detaches the components and clears the world's pointer to it, so neither
	// refers to a scene that is gone.
	EXPECT_EQ(Chunk->SceneProxy, nullptr);
	EXPECT_EQ(Raw->Scene, nullptr);
	// The fixture's own Scene member still holds the pointer from its constructor, so the checks
	// from here on use this one.
	FScene* Again = FRendererModule::Get().AllocateScene(Raw);
	ASSERT_NE(Again, nullptr);
	EXPECT_NE(Chunk->SceneProxy, nullptr);
	EXPECT_EQ(Again->GetNumPrimitives_GameThread(), 1);
	// Tears down a world whose scene was replaced. The fixture's destructor works through the
	// world and not through its Scene member.
	World.reset();
}

// Checks which lights the scene counts, and that a point light left out of it still keeps its
// colour and intensity.
TEST_F(SceneRenderingTests, PointLightsKeepTheirColourButStayOutOfTheSunList)
{
	// The scene's shading is directional only: a point light must not light everything as if it were a sun.
	FRenderTestWorld World;
	UDirectionalLightComponent* Sun = World.SpawnWithComponent<UDirectionalLightComponent>(FVector(0, 0, 1000));
	UPointLightComponent* Lamp = World.SpawnWithComponent<UPointLightComponent>(FVector(100, 0, 50));
	World.Tick();
	// Two lights are registered but only the directional one counts.
	EXPECT_EQ(World.Scene->GetNumLights_GameThread(), 1);
	Lamp->SetIntensity(2.5f);
	// Green at 255 is 1.0 in linear colour, so the conversion there and back gives exact values to
	// compare.
	Lamp->SetLightColor(FLinearColor::FromSRGBColor(FColor(0, 255, 0, 255)), true);
	World.Tick();
	// Changing the lamp may send new light state, which must not bring it into the scene's list.
	EXPECT_EQ(World.Scene->GetNumLights_GameThread(), 1);
	EXPECT_EQ(Lamp->LightColor, FColor(0, 255, 0, 255));
	EXPECT_EQ(Lamp->Intensity, 2.5f);
	EXPECT_NEAR(Lamp->GetLightColor().G, 1.0f, 1e-6f);
	EXPECT_NEAR(Lamp->GetLightColor().R, 0.0f, 1e-6f);
	Sun->DestroyComponent();
	World.Tick();
	// With the sun gone the count is zero while the lamp still exists, so the one light counted
	// before was the sun.
	EXPECT_EQ(World.Scene->GetNumLights_GameThread(), 0);
}
