/*
 * Stands up a drawable world for a test and returns what it draws as pixels. The constructor
 * starts the RHI, then the engine, world, scene and humanoid on top of it; if the RHI fails, those
 * pointers stay null, so IsReady must be checked before any other call. Spawn places instances,
 * Tick advances the engine, and Render draws into a temporary target that is read back at once.
 */
#include "TroupeRenderScene.h"

#include "RenderCommands.h"
#include "RendererModule.h"
#include "SceneView.h"
#include "TroupeAnimCollection.h"
#include "TroupeClusterComponent.h"
#include "TroupeDeveloperSettings.h"
#include "TroupeVertexFactory.h"
#include "TroupeRenderParams.h"

FTroupeRenderScene::FTroupeRenderScene(ERHIBackend Backend, bool bLegacy)
{
	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	// Saved before the RHI starts, because the destructor restores it even after a failed start.
	bPreviousLegacy = Settings->bForceLegacyMode;
	Settings->bForceLegacyMode = bLegacy;
	FRHIInitOptions Options;
	Options.Backend = Backend;
	Options.bDebugContext = true;
	bReady = RHIInit(Options);
	if (!bReady)
	{
		return;
	}
	Engine = std::make_unique<FTroupeTestEngine>();
	GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses({});
	static int32 Counter = 0;
	World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "TroupeRenderWorld" + std::to_string(++Counter),
		std::vector<UClass*>{UTroupeWorldSubsystem::StaticClass()});
	Scene = FRendererModule::Get().AllocateScene(World);
	World->BeginPlay();
	Engine->Engine->AddWorld(World);
	Humanoid = FTroupeHumanoid::Build(Outer.Get());
	Troupe = ATroupeWorld::Get(World, true);
}

FTroupeRenderScene::~FTroupeRenderScene()
{
	if (bReady)
	{
		Engine->Engine->RemoveWorld(World);
		World->DestroyWorld();
		GameInstance->Shutdown();
		GameInstance->ConditionalBeginDestroy();
		// Commands queued by the world's teardown must run before Engine.reset unloads the Troupe
		// module; the second flush drains what that reset queues, before the RHI goes.
		FlushRenderingCommands();
		Engine.reset();
		FlushRenderingCommands();
		FRendererModule::Get().ReleaseRenderResources_RenderThread();
		RHIExit();
	}
	GetMutableDefault<UTroupeDeveloperSettings>()->bForceLegacyMode = bPreviousLegacy;
}

FTroupeInstanceHandle FTroupeRenderScene::Spawn(const FVector& Location, const FRotator& Rotation, const FVector& Scale)
{
	return Troupe->CreateInstance(FTransform(Rotation, Location, Scale), Humanoid.RenderParams);
}

void FTroupeRenderScene::Tick(float DeltaSeconds)
{
	Engine->Tick(DeltaSeconds);
	FlushRenderingCommands();
}

std::vector<FColor> FTroupeRenderScene::Render(const FVector& Location, const FRotator& Rotation, int32 Size)
{
	FTextureRenderTargetResource Target("TroupeTestTarget", Size, Size, EPixelFormat::PF_B8G8R8A8, true, FLinearColor(0, 0, 0, 0));
	Target.InitResource(FRHICommandListImmediate::Get());
	FSceneViewInitOptions ViewOptions;
	ViewOptions.ViewLocation = Location;
	ViewOptions.ViewRotation = Rotation;
	ViewOptions.FOV = 90.0f;
	ViewOptions.SizeX = Size;
	ViewOptions.SizeY = Size;
	ViewOptions.BackgroundColor = Background;
	auto Family = std::make_unique<FSceneViewFamilyContext>();
	Family->Scene = Scene;
	Family->RenderTarget = &Target;
	Family->AddView(std::make_unique<FSceneView>(ViewOptions));
	FRendererModule::Get().BeginRenderingViewFamily(std::move(Family));
	// The family points at Target, which lives on this stack frame, so drawing has to finish
	// before the read-back and before the return.
	FlushRenderingCommands();
	std::vector<FColor> Pixels;
	Target.ReadPixels(Pixels);
	return Pixels;
}

int32 CountCoveredPixels(const std::vector<FColor>& Pixels)
{
	// The comparison is exact, so the background goes through the same sRGB conversion to bytes as
	// the target's pixels.
	const FColor Clear = FTroupeRenderScene::Background.ToFColor(true);
	int32 Count = 0;
	for (const FColor& Pixel : Pixels)
	{
		Count += Pixel != Clear ? 1 : 0;
	}
	return Count;
}

const UTroupeClusterComponent* FTroupeRenderScene::FindClusterComponent() const
{
	const UTroupeClusterComponent* Component = nullptr;
	// Each visit overwrites Component, which is why the last cluster wins.
	Troupe->RenderDescs.ForEach([&Component](int32, FTroupeInstanceRenderDescFinal& Desc) {
		Desc.Clusters.ForEach(
			[&Component](int32, FTroupeCluster& Cluster) { Component = static_cast<const UTroupeClusterComponent*>(Cluster.Component); });
	});
	return Component;
}

const FTroupeVertexFactory* FTroupeRenderScene::GetLOD0Factory() const
{
	const FTroupeMeshLODData& LOD = Humanoid.Collection->Meshes[0].MeshLODData->LODs[0];
	// The variant follows the largest influence count in the LOD's bone index buffer.
	return LOD.RenderResources->GetVariant(FTroupeVertexFactory::GetVariantForInfluences(LOD.BoneIndexBuffer.GetMaxInfluences()));
}
