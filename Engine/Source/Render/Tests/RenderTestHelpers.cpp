/*
 * Sets up what a render test needs and renders one view of it. FScopedRHI has to exist first,
 * because the world's scene, the targets and the flushes all work on the RHI it starts. A test
 * then builds an FRenderTestWorld, fills mesh components with voxel boxes and materials, and ticks
 * the world so that the scene learns of them. RenderView draws that scene into a target from
 * MakeTarget and returns once the queued commands are flushed, so results can be read straight
 * away.
 */
#include "RenderTestHelpers.h"

#include "Engine/Texture2D.h"
#include "RenderCommands.h"

#include <cstring>

FScopedRHI::FScopedRHI(ERHIBackend Backend, FRHIWindow* Window)
{
	FRHIInitOptions Options;
	Options.Backend = Backend;
	Options.Window = Window;
	Options.bDebugContext = true;
	bReady = RHIInit(Options, Error);
}

FScopedRHI::~FScopedRHI()
{
	// Queued commands may still use renderer resources, and those resources belong to the RHI, so
	// the order is flush, release, exit. RHIExit is left out when the start failed.
	FlushRenderingCommands();
	FRendererModule::Get().ReleaseRenderResources_RenderThread();
	if (bReady)
	{
		RHIExit();
	}
}

FRenderTestWorld::FRenderTestWorld()
{
	GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses({});
	World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "RenderTestWorld", std::vector<UClass*>{});
	// The scene is allocated before play begins and before a test spawns anything, so components
	// find it when they register.
	Scene = FRendererModule::Get().AllocateScene(World);
	World->BeginPlay();
}

FRenderTestWorld::~FRenderTestWorld()
{
	// The world was created with the game instance, so it goes first. The closing flush runs the
	// render commands that the teardown queued.
	World->DestroyWorld();
	GameInstance->Shutdown();
	GameInstance->ConditionalBeginDestroy();
	FlushRenderingCommands();
}

FColor GetTestPaletteColor(uint8 VoxelType)
{
	switch (VoxelType)
	{
	case 1: return FColor(220, 40, 30);
	case 2: return FColor(90, 168, 50);
	case 3: return FColor(30, 60, 220);
	default: return FColor(128, 128, 128);
	}
}

UMaterial* MakeVoxelMaterial(bool bWithPalette)
{
	UMaterial* Material = NewObject<UMaterial>();
	Material->ShadingModelName = "VoxelPalette";
	if (bWithPalette)
	{
		// One row of 256 texels, four bytes each, indexed by voxel type: type 2 fills bytes 8 to
		// 11. Copying FColor whole relies on its memory order matching the BGRA8 source format.
		std::vector<uint8> Pixels(256 * 4);
		for (int32 Type = 0; Type < 256; ++Type)
		{
			const FColor Color = GetTestPaletteColor(static_cast<uint8>(Type));
			std::memcpy(Pixels.data() + Type * 4, &Color, 4);
		}
		UTexture2D* Palette = UTexture2D::CreateTransient(256, 1);
		Palette->SetSourceData(256, 1, ETextureSourceFormat::TSF_BGRA8, std::move(Pixels));
		// Nearest filtering keeps the colours of neighbouring types from blending.
		Palette->Filter = TF_Nearest;
		Material->TextureParameterDefaults.push_back({"Palette", Palette});
	}
	return Material;
}

UMaterial* MakeDefaultMaterial(const FLinearColor& BaseColor)
{
	UMaterial* Material = NewObject<UMaterial>();
	Material->ShadingModelName = "DefaultLit";
	Material->VectorParameterDefaults.push_back({"BaseColor", BaseColor});
	return Material;
}

void AddVoxelBoxSection(UProceduralMeshComponent& Mesh, int32 SectionIndex, uint8 VoxelType, const FVector& Size)
{
	const FVector H = Size * 0.5;
	const FVector C[8] = {FVector(-H.X, -H.Y, -H.Z), FVector(-H.X, H.Y, -H.Z), FVector(H.X, H.Y, -H.Z), FVector(H.X, -H.Y, -H.Z),
		FVector(H.X, -H.Y, H.Z), FVector(H.X, H.Y, H.Z), FVector(-H.X, H.Y, H.Z), FVector(-H.X, -H.Y, H.Z)};
	// The mesher's face table: corners, normal and face code of faces -Z, -X, +Z, +Y, +X, -Y.
	const int32 Corners[6][4] = {{0, 1, 2, 3}, {0, 7, 6, 1}, {4, 5, 6, 7}, {1, 6, 5, 2}, {3, 2, 5, 4}, {0, 3, 4, 7}};
	const FVector Normals[6] = {FVector(0, 0, -1), FVector(-1, 0, 0), FVector(0, 0, 1), FVector(0, 1, 0), FVector(1, 0, 0),
		FVector(0, -1, 0)};
	const float FaceCodes[6] = {1.0f, 0.2f, 0.0f, 0.4f, 0.6f, 0.8f};
	// Type 1 gives 0 and type 135 gives 134/255, so types are expected to start at 1.
	const float Palette = static_cast<float>(VoxelType - 1) / 255.0f;
	std::vector<FVector> Vertices;
	std::vector<int32> Triangles;
	std::vector<FVector> FaceNormals;
	std::vector<FVector2D> UVs;
	std::vector<FLinearColor> Colors;
	std::vector<FProcMeshTangent> Tangents;
	for (int32 Face = 0; Face < 6; ++Face)
	{
		// Faces share no vertices, since normal and face code differ at a common corner. A box
		// therefore has 24 vertices, and face 2 starts at vertex 8.
		const int32 Base = static_cast<int32>(Vertices.size());
		const FVector2D FaceUV[4] = {FVector2D(0, 1), FVector2D(1, 1), FVector2D(1, 0), FVector2D(0, 0)};
		for (int32 Corner = 0; Corner < 4; ++Corner)
		{
			Vertices.push_back(C[Corners[Face][Corner]]);
			FaceNormals.push_back(Normals[Face]);
			UVs.push_back(FaceUV[Corner]);
			Colors.emplace_back(Palette, FaceCodes[Face], 0.0f, 1.0f);
			Tangents.emplace_back(FVector(1, 0, 0), false);
		}
		// Both triangles run against the corner order of the table: face 1 gives 4, 6, 5 and 4, 7,
		// 6. This winding decides which side is culled.
		Triangles.insert(Triangles.end(), {Base, Base + 2, Base + 1, Base, Base + 3, Base + 2});
	}
	Mesh.CreateMeshSection_LinearColor(SectionIndex, Vertices, Triangles, FaceNormals, UVs, Colors, Tangents, true, false);
}

void RenderView(FScene& Scene, FTextureRenderTargetResource& Target, const FVector& Location, const FRotator& Rotation,
	const FLinearColor& Background, float FOV)
{
	FSceneViewInitOptions Options;
	Options.ViewLocation = Location;
	Options.ViewRotation = Rotation;
	Options.FOV = FOV;
	Options.SizeX = Target.GetSizeXY().X;
	Options.SizeY = Target.GetSizeXY().Y;
	Options.BackgroundColor = Background;
	auto Family = std::make_unique<FSceneViewFamilyContext>();
	Family->Scene = &Scene;
	Family->RenderTarget = &Target;
	Family->AddView(std::make_unique<FSceneView>(Options));
	// The family is handed over, but it only points to the scene and target, which must outlive
	// the flush below.
	FRendererModule::Get().BeginRenderingViewFamily(std::move(Family));
	FlushRenderingCommands();
}

std::unique_ptr<FTextureRenderTargetResource> MakeTarget(int32 Size, bool bSRGB, EPixelFormat Format)
{
	auto Target = std::make_unique<FTextureRenderTargetResource>("TestTarget", Size, Size, Format, bSRGB, FLinearColor(0, 0, 0, 0));
	Target->InitResource(FRHICommandListImmediate::Get());
	return Target;
}
