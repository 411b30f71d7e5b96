// Scenes drawn by the OpenGL backend on Mesa's llvmpipe (headless EGL), at 64 to 128 pixels so they stay quick.

#include "Components/DirectionalLightComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "HAL/IConsoleManager.h"
#include "ImageWriter.h"
#include "MeshPassShaderMap.h"
#include "RenderTestHelpers.h"
#include "VertexFactoryType.h"

#include <filesystem>
#include <set>

namespace
{
// Gives each test an OpenGL backend of its own. Worlds and render targets are locals of the test
// body, so they are destroyed before TearDown runs and the backend outlives whatever was created
// on it.
class OpenGLSceneTests : public ::testing::Test
{
protected:
	void SetUp() override
	{
		RHI = std::make_unique<FScopedRHI>(ERHIBackend::OpenGL);
		BW_REQUIRE_RHI(*RHI);
	}
	void TearDown() override
	{
		// The error count has to be read before the reset below, while the backend still exists. A
		// backend that never became ready has no statistics to check and is only released.
		if (RHI && RHI->IsReady())
		{
			EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u) << "the GL debug output reported errors";
		}
		RHI.reset();
	}
	std::unique_ptr<FScopedRHI> RHI;
};

// A light straight down whose diffuse term plus the sky term is exactly 1 on an upward face.
UDirectionalLightComponent* AddSunFromAbove(FRenderTestWorld& World)
{
	AActor* Actor = nullptr;
	UDirectionalLightComponent* Light = World.SpawnWithComponent<UDirectionalLightComponent>(FVector(0, 0, 1000), &Actor);
	Light->SetWorldRotation(FRotator(-90.0, 0.0, 0.0));
	Light->SetIntensity(12.0f);
	return Light;
}
} // namespace

TEST_F(OpenGLSceneTests, EmptySceneShowsTheClearColour)
{
	FRenderTestWorld World;
	auto Target = MakeTarget(64);
	const FLinearColor Sky(0.2f, 0.4f, 0.8f, 1.0f);
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0), Sky);
	std::vector<FColor> Pixels;
	ASSERT_TRUE(Target->ReadPixels(Pixels));
	ASSERT_EQ(Pixels.size(), 64u * 64u);
	const FColor Expected = Sky.ToFColor(true);
	// Samples the first corner, the centre and the last corner: in a 64 by 64 picture these are
	// indices 0, 64 * 32 + 32 = 2080 and 4095. A clear that missed part of the target would show
	// up at one of them.
	for (const FColor& Pixel : {Pixels.front(), Pixels[64 * 32 + 32], Pixels.back()})
	{
		EXPECT_TRUE(ColorsNear(Pixel, Expected, 1)) << int(Pixel.R) << " " << int(Pixel.G) << " " << int(Pixel.B);
	}
}

TEST_F(OpenGLSceneTests, ChunkOfOneTypeShowsThatTypesColourAtTheCentre)
{
	// GREEN, the seeded terrain's grass: one slab of voxels seen from above, coloured by the material's palette,
	// and white when the material has none.
	const uint8 VoxelType = 2;
	// Each pass builds a fresh world, so the chunk and material of the palette pass cannot leak
	// into the pass without one.
	for (const bool bWithPalette : {true, false})
	{
		FRenderTestWorld World;
		AddSunFromAbove(World);
		UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(0, 0, 0));
		AddVoxelBoxSection(*Chunk, 0, VoxelType, FVector(1600, 1600, 800));
		Chunk->SetMaterial(0, UMaterialInstanceDynamic::Create(MakeVoxelMaterial(bWithPalette), Chunk));
		World.Tick();
		auto Target = MakeTarget(64);
		RenderView(*World.Scene, *Target, FVector(0, 0, 3000), FRotator(-90, 0, 0));
		const FColor Center = CenterPixel(*Target);
		// The light adds up to exactly 1 on the upward face that the camera sees, so shading
		// leaves the surface colour unchanged and the palette entry, or plain white, can be
		// compared directly. The tolerance of 2 below leaves room for rounding.
		const FColor Expected = bWithPalette ? GetTestPaletteColor(VoxelType) : FColor(255, 255, 255);
		EXPECT_TRUE(ColorsNear(Center, Expected, 2))
			<< (bWithPalette ? "palette: " : "no palette: ") << int(Center.R) << " " << int(Center.G) << " " << int(Center.B);
	}
}

TEST_F(OpenGLSceneTests, TheViewKeepsTheEnginesHandedness)
{
	// Looking along +X from above, +Y is to the right of the picture and +Z up (a mirrored picture would fail).
	FRenderTestWorld World;
	// Both boxes lie 1000 units ahead, one moved along +Y and the other along +Z. Each has its own
	// voxel type, so a swapped or flipped axis puts the wrong colour at a sampled pixel.
	UProceduralMeshComponent* Right = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(1000, 300, 0));
	AddVoxelBoxSection(*Right, 0, 1, FVector(200, 200, 200));
	Right->SetMaterial(0, MakeVoxelMaterial());
	UProceduralMeshComponent* Top = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(1000, 0, 300));
	AddVoxelBoxSection(*Top, 0, 3, FVector(200, 200, 200));
	Top->SetMaterial(0, MakeVoxelMaterial());
	World.Tick();
	auto Target = MakeTarget(64);
	RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0), FLinearColor(0, 0, 0, 1));
	std::vector<FColor> Pixels;
	ASSERT_TRUE(Target->ReadPixels(Pixels));
	// Pixels are stored row by row, 64 to a row, with row 0 at the top. At(32, 22) is index 22 *
	// 64 + 32 = 1440 and lies above the centre, where the box raised along +Z must appear.
	const auto At = [&Pixels](int32 X, int32 Y) { return Pixels[static_cast<size_t>(Y) * 64 + X]; };
	// Red (type 1) right of centre, blue (type 3) above it.
	EXPECT_GT(At(32 + 10, 32).R, 100);
	// The opposite side must stay dark. The view is cleared to black, so a red or blue value there
	// could come only from a box drawn on the wrong side.
	EXPECT_LT(At(32 - 10, 32).R, 20);
	EXPECT_GT(At(32, 32 - 10).B, 100);
	EXPECT_LT(At(32, 32 + 10).B, 20);
}

TEST_F(OpenGLSceneTests, InstancedVoxelsLookTheSameWithAndWithoutTheScenesInstanceData)
{
	IConsoleVariable* GPUScene = IConsoleManager::Get().FindConsoleVariable("r.GPUScene");
	ASSERT_NE(GPUScene, nullptr);
	std::vector<FColor> Images[2];
	for (int32 Mode = 0; Mode < 2; ++Mode)
	{
		// The mode is set before the world is created, so the scene, the component and the draw of
		// this pass all run under the same value.
		GPUScene->Set(Mode == 0 ? "1" : "0");
		FRenderTestWorld World;
		UStaticMesh* Cube = NewObject<UStaticMesh>();
		FStaticMeshGeometry Geometry;
		// One quad facing -X (towards the camera), wound as our front faces are.
		Geometry.Positions = {FVector3f(0, -50, -50), FVector3f(0, -50, 50), FVector3f(0, 50, 50), FVector3f(0, 50, -50)};
		Geometry.Normals = std::vector<FVector3f>(4, FVector3f(-1, 0, 0));
		Geometry.UV0 = std::vector<FVector2f>(4, FVector2f(0, 0));
		Geometry.Colors = std::vector<FColor>(4, FColor(255, 255, 255, 255));
		Geometry.Indices = {0, 2, 1, 0, 3, 2};
		Geometry.Sections = {{0, 0, 2}};
		ASSERT_TRUE(Cube->SetGeometry(Geometry));
		UInstancedStaticMeshComponent* Voxels = World.SpawnWithComponent<UInstancedStaticMeshComponent>(FVector(1000, 0, 0));
		Voxels->SetStaticMesh(Cube);
		Voxels->SetMaterial(0, MakeDefaultMaterial(FLinearColor(1.0f, 0.5f, 0.0f, 1.0f)));
		// Offsets are relative to the component, 1000 units ahead of the camera. The middle
		// instance lands on the view axis, while the third is raised by 100 and doubled in Y and
		// Z, so its quad grows from 100 to 200 units and the comparison covers instance scale as
		// well as position.
		Voxels->AddInstances({FTransform(FVector(0, -300, 0)), FTransform(FVector(0, 0, 0)),
								 FTransform(FRotator(0, 0, 0), FVector(0, 300, 100), FVector(1, 2, 2))},
			false);
		World.Tick();
		auto Target = MakeTarget(64);
		RenderView(*World.Scene, *Target, FVector(0, 0, 0), FRotator(0, 0, 0), FLinearColor(0, 0, 0, 1));
		ASSERT_TRUE(Target->ReadPixels(Images[Mode]));
		// Without this check two blank pictures would compare as equal and the test would prove
		// nothing.
		EXPECT_GT(Images[Mode][32 * 64 + 32].R, 100) << "the middle instance covers the centre";
	}
	// The variable belongs to the process-wide console manager, so it is left at 1 and not at the
	// 0 of the last pass.
	GPUScene->Set("1");
	int32 Different = 0;
	for (size_t Index = 0; Index < Images[0].size(); ++Index)
	{
		Different += ColorsNear(Images[0][Index], Images[1][Index], 1) ? 0 : 1;
	}
	EXPECT_EQ(Different, 0);
}

TEST_F(OpenGLSceneTests, PackedNormalsDrawTheSamePixelsAsFloatNormals)
{
	// A voxel box seen from a corner under a slanted sun, three faces lit differently: once as a chunk section
	// (normals and tangents packed 10-10-10-2) and once as a static mesh of the same vertices with float normals.
	UProceduralMeshComponent* Source = NewObject<UProceduralMeshComponent>();
	// This component is never spawned into a world. It only supplies the vertices from which the
	// static mesh is built.
	AddVoxelBoxSection(*Source, 0, 5, FVector(400, 400, 400));
	const FProcMeshSection& Section = *Source->GetProcMeshSection(0);
	FStaticMeshGeometry Geometry;
	Geometry.Positions = Section.Positions.ToVector();
	for (int32 Vertex = 0; Vertex < Section.NumVertices(); ++Vertex)
	{
		// GetNormal hands back the chunk's packed normal as floats, so both meshes start from the
		// same directions and the pictures can be required to match exactly.
		Geometry.Normals.push_back(FVector3f(Section.GetNormal(Vertex)));
	}
	Geometry.UV0 = Section.UV0.ToVector();
	Geometry.Colors = Section.Colors.ToVector();
	Geometry.Indices = Section.Indices.ToVector();
	UStaticMesh* Floats = NewObject<UStaticMesh>();
	ASSERT_TRUE(Floats->SetGeometry(Geometry));

	std::vector<FColor> Images[2];
	// Light, camera, target size and voxel type are the same in both passes; only the component
	// that carries the vertices changes.
	for (int32 Pass = 0; Pass < 2; ++Pass)
	{
		FRenderTestWorld World;
		AActor* LightActor = nullptr;
		UDirectionalLightComponent* Light = World.SpawnWithComponent<UDirectionalLightComponent>(FVector(0, 0, 1000), &LightActor);
		Light->SetWorldRotation(FRotator(-50.0, 25.0, 0.0));
		Light->SetIntensity(8.0f);
		UMaterial* Material = MakeVoxelMaterial();
		if (Pass == 0)
		{
			UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(0, 0, 0));
			AddVoxelBoxSection(*Chunk, 0, 5, FVector(400, 400, 400));
			Chunk->SetMaterial(0, Material);
		}
		else
		{
			UStaticMeshComponent* Mesh = World.SpawnWithComponent<UStaticMeshComponent>(FVector(0, 0, 0));
			Mesh->SetStaticMesh(Floats);
			Mesh->SetMaterial(0, Material);
		}
		World.Tick();
		auto Target = MakeTarget(96);
		RenderView(*World.Scene, *Target, FVector(-450, -350, 400), FRotator(-35.0, 38.0, 0.0), FLinearColor(0, 0, 0, 1));
		ASSERT_TRUE(Target->ReadPixels(Images[Pass]));
	}
	ASSERT_EQ(Images[0].size(), Images[1].size());
	int32 Covered = 0;
	int32 Different = 0;
	std::set<uint32> Shades;
	for (size_t Index = 0; Index < Images[0].size(); ++Index)
	{
		const FColor& Pixel = Images[0][Index];
		// Compared without a tolerance, unlike the instancing test: a single differing channel
		// counts.
		Different += Pixel == Images[1][Index] ? 0 : 1;
		// The background is pure black, so a pixel with any colour belongs to the box.
		if (Pixel.R + Pixel.G + Pixel.B > 0)
		{
			++Covered;
			// Packs the three channels into one key so that the set keeps distinct colours: (10,
			// 20, 30) becomes 0x0A141E. Alpha is left out.
			Shades.insert(static_cast<uint32>(Pixel.R) << 16 | static_cast<uint32>(Pixel.G) << 8 | Pixel.B);
		}
	}
	// At least 922 of the 9216 pixels must be covered. Together with the shade count this keeps
	// two empty or flatly lit pictures from passing as equal.
	EXPECT_GT(Covered, 96 * 96 / 10) << "the box fills a good part of the picture";
	EXPECT_GE(Shades.size(), 3u) << "three faces, each lit differently";
	EXPECT_EQ(Different, 0);
}

TEST_F(OpenGLSceneTests, EveryBaseProgramCompiles)
{
	for (const char* Factory : {"FLocalVertexFactory", "FInstancedStaticMeshVertexFactory"})
	{
		// The types register themselves from static initialisers, so the lookup works without any
		// set-up here. The assertion is needed because the pointer is dereferenced in the loop
		// below.
		const FVertexFactoryType* Type = FVertexFactoryType::GetVFByName(Factory);
		ASSERT_NE(Type, nullptr) << Factory;
		for (const char* ShadingModel : {"DefaultLit", "Unlit", "VoxelPalette"})
		{
			// An expectation, not an assertion, so one failing program does not hide the results
			// of the other five combinations.
			EXPECT_NE(FMeshPassShaderMap::Get().GetProgram(*Type, ShadingModel), nullptr) << Factory << " " << ShadingModel;
		}
	}
}

TEST_F(OpenGLSceneTests, AScreenshotOfTheViewIsWritten)
{
	FRenderTestWorld World;
	AddSunFromAbove(World);
	UProceduralMeshComponent* Chunk = World.SpawnWithComponent<UProceduralMeshComponent>(FVector(0, 0, 0));
	AddVoxelBoxSection(*Chunk, 0, 1, FVector(800, 800, 400));
	Chunk->SetMaterial(0, MakeVoxelMaterial());
	World.Tick();
	auto Target = MakeTarget(96);
	RenderView(*World.Scene, *Target, FVector(-1200, -900, 900), FRotator(-30, 35, 0));
	std::vector<FColor> Pixels;
	ASSERT_TRUE(Target->ReadPixels(Pixels));
	const std::string Path = ::testing::TempDir() + "/render-tests/world.png";
	// Removes the picture of an earlier run, so the load below can succeed only on a file written
	// now. Removing a path that does not exist is not an error.
	std::filesystem::remove(Path);
	ASSERT_TRUE(FImageWriter::SavePNG(Path, 96, 96, Pixels));
	int32 Width = 0;
	int32 Height = 0;
	std::vector<FColor> Loaded;
	ASSERT_TRUE(FImageWriter::LoadPNG(Path, Width, Height, Loaded));
	// PNG is lossless, so the pixels must come back identical.
	EXPECT_EQ(Loaded, Pixels);
	// The red box is in the picture, lit differently on its faces.
	std::set<uint32> Reds;
	for (const FColor& Pixel : Loaded)
	{
		// Keeps clearly red pixels and drops grey or bluish ones: (120, 90, 80) passes, (120, 90,
		// 110) fails because red leads blue by only 10.
		if (Pixel.R > Pixel.B + 20 && Pixel.R > Pixel.G)
		{
			Reds.insert(Pixel.DWColor());
		}
	}
	EXPECT_GE(Reds.size(), 2u);
}
