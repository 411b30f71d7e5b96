// Voxel thumbnails: the queue and its timing, captures without a target, the conversion of a target into a
// texture, the palette coordinate shared with the chunks, and (OpenGL) a thumbnail that shows its type lit by its
// own light only.

#include "Components/DirectionalLightComponent.h"
#include "Components/ProceduralMeshComponent.h"
#include "Components/SceneCaptureComponent2D.h"
#include "DynamicRHI.h"
#include "Engine/GameInstance.h"
#include "Engine/Texture2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "MaterialRenderProxy.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "RenderCommands.h"
#include "RendererModule.h"
#include "Scene.h"
#include "TextureResource.h"
#include "Voxels/Core/VoxelType.h"
#include "Voxels/Rendering/VoxelMesher.h"
#include "Voxels/Rendering/VoxelThumbnailRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Sets up the chosen RHI backend, a world with a render scene and one thumbnail renderer, then
// collects what the renderer broadcasts. Tests call Record before they request thumbnails, advance
// time with Tick and read Received. Neither the game instance nor the world gets any subsystems.
class FThumbnailTestWorld
{
public:
	explicit FThumbnailTestWorld(ERHIBackend Backend)
	{
		FRHIInitOptions Options;
		Options.Backend = Backend;
		// A failed start doesn't stop the constructor. The result and its message are kept, so a
		// test that needs real drawing has to check bRHIReady itself.
		bRHIReady = RHIInit(Options, RHIError);
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses({});
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "ThumbnailWorld", std::vector<UClass*>{});
		// The scene is allocated before play begins and before the renderer is spawned, so it's
		// there when the renderer's components appear.
		Scene = FRendererModule::Get().AllocateScene(World);
		World->BeginPlay();
		Renderer = World->SpawnActor<AVoxelThumbnailRenderer>(FVector(0, 0, 10000), FRotator::ZeroRotator);
	}
	~FThumbnailTestWorld()
	{
		World->DestroyWorld();
		GameInstance->Shutdown();
		GameInstance->ConditionalBeginDestroy();
		// World and game instance go first, then the queued render commands are flushed, and only
		// then are the render resources released and the RHI closed. Commands still in the queue
		// could otherwise use resources that are gone. RHIExit is skipped if RHIInit failed.
		FlushRenderingCommands();
		FRendererModule::Get().ReleaseRenderResources_RenderThread();
		if (bRHIReady)
		{
			RHIExit();
		}
	}
	FThumbnailTestWorld(const FThumbnailTestWorld&) = delete;
	FThumbnailTestWorld& operator=(const FThumbnailTestWorld&) = delete;

	void Tick(float DeltaSeconds) { World->Tick(LEVELTICK_All, DeltaSeconds); }

	UTextureRenderTarget2D* MakeTarget(int32 Size)
	{
		UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
		Target->InitAutoFormat(Size, Size);
		return Target;
	}

	struct FThumbnail
	{
		uint8 Type = 0;
		// World time at arrival, from which the tests measure the gap between thumbnails.
		double Seconds = 0.0;
		UTexture2D* Texture = nullptr;
	};
	void Record()
	{
		// The lambda holds this, which is one reason the fixture can't be copied. A second call to
		// Record would add a second lambda and store each thumbnail twice.
		Renderer->VoxelCallback.AddLambda([this](uint8 Type, UTexture2D* Texture) {
			Received.push_back({Type, World->GetTimeSeconds(), Texture});
		});
	}

	bool bRHIReady = false;
	std::string RHIError;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	FScene* Scene = nullptr;
	AVoxelThumbnailRenderer* Renderer = nullptr;
	std::vector<FThumbnail> Received;
};
} // namespace

TEST(VoxelThumbnailRenderer, IsBuiltAsTheCaptureRigItDescribes)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	AVoxelThumbnailRenderer& Renderer = *Test.Renderer;
	EXPECT_EQ(Renderer.GetRootComponent(), Renderer.SceneCapture);
	EXPECT_EQ(Renderer.SceneCapture->ProjectionType, ECameraProjectionMode::Orthographic);
	EXPECT_EQ(Renderer.SceneCapture->OrthoWidth, 160.0f);
	EXPECT_EQ(Renderer.SceneCapture->CaptureSource, SCS_FinalColorHDR);
	EXPECT_FALSE(Renderer.SceneCapture->bCaptureEveryFrame);
	EXPECT_FALSE(Renderer.SceneCapture->bCaptureOnMovement);
	EXPECT_EQ(Renderer.Mesh->GetName(), "VoxelMeshComponent");
	EXPECT_EQ(Renderer.Mesh->GetAttachParent(), Renderer.SceneCapture);
	EXPECT_TRUE(Renderer.Mesh->GetRelativeLocation().Equals(FVector(100, 0, 0)));
	EXPECT_FALSE(Renderer.Mesh->bLightingChannel0);
	EXPECT_TRUE(Renderer.Mesh->bLightingChannel2);
	EXPECT_EQ(Renderer.Light->GetName(), "ThumbnailLight");
	// The mask has one bit for each channel: 4 is 1 << 2, channel 2 alone, the channel the mesh is
	// on.
	EXPECT_EQ(Renderer.Light->GetLightingChannelMask(), 4u);
	EXPECT_EQ(Renderer.Light->Intensity, 20.0f);
	EXPECT_FALSE(Renderer.Light->CastShadows);
	EXPECT_NE(Renderer.DynamicMaterialInstance, nullptr) << "the voxel material loads from the content";
}

TEST(VoxelThumbnailRenderer, AllTypesArriveInOrderAQuarterSecondApart)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	Test.Record();
	Test.Renderer->SetRenderTarget(Test.MakeTarget(8));
	Test.Renderer->RequestAllVoxelThumbnails();
	EXPECT_TRUE(Test.Renderer->IsThumbnailBusy());
	// Of the 255 types requested, the first is taken up at once and the other 254 wait.
	EXPECT_EQ(Test.Renderer->GetThumbnailQueue().size(), 254u);
	// At 0.05 s a tick, a quarter second takes 5 ticks, so 255 thumbnails need about 1275, with 10
	// to spare. The limit makes a stalled queue fail the count below instead of looping forever.
	for (int32 Frame = 0; Frame < 255 * 5 + 10 && Test.Received.size() < 255; ++Frame)
	{
		Test.Tick(0.05f);
	}
	ASSERT_EQ(Test.Received.size(), 255u);
	for (size_t Index = 0; Index < Test.Received.size(); ++Index)
	{
		EXPECT_EQ(Test.Received[Index].Type, Index + 1) << "AIR gets none; types 1..255 in order";
		ASSERT_NE(Test.Received[Index].Texture, nullptr);
		if (Index > 0)
		{
			// Time moves in steps of 0.05 s, so a thumbnail may land one tick off. Gaps from about
			// 0.2 to 0.3 s pass.
			EXPECT_NEAR(Test.Received[Index].Seconds - Test.Received[Index - 1].Seconds, 0.25, 0.051);
		}
	}
	EXPECT_FALSE(Test.Renderer->IsThumbnailBusy());
	EXPECT_EQ(Test.Renderer->SceneCapture->GetNumCaptures(), 255u);
}

TEST(VoxelThumbnailRenderer, ARequestWhileBusyWaitsForTheCurrentOne)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	Test.Record();
	Test.Renderer->SetRenderTarget(Test.MakeTarget(8));
	Test.Renderer->RequestVoxelThumbnail(7);
	Test.Renderer->RequestVoxelThumbnail(3);
	EXPECT_TRUE(Test.Renderer->IsThumbnailBusy());
	ASSERT_EQ(Test.Renderer->GetThumbnailQueue().size(), 1u);
	EXPECT_EQ(Test.Renderer->GetThumbnailQueue().front(), 3);
	// The first tick stops at 0.2 s, short of the delay, and the second reaches 0.3 s and delivers
	// type 7. Type 3 then needs its own quarter second, which the last 0.3 s tick covers.
	Test.Tick(0.2f);
	EXPECT_TRUE(Test.Received.empty()) << "not before 0.25 s";
	Test.Tick(0.1f);
	ASSERT_EQ(Test.Received.size(), 1u);
	EXPECT_EQ(Test.Received[0].Type, 7);
	Test.Tick(0.3f);
	ASSERT_EQ(Test.Received.size(), 2u);
	EXPECT_EQ(Test.Received[1].Type, 3);
}

TEST(VoxelThumbnailRenderer, WithoutATargetCapturesStillHappenAndTheQueueMoves)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	Test.Record();
	Test.Renderer->RequestVoxelThumbnail(1);
	Test.Renderer->RequestVoxelThumbnail(2);
	for (int32 Frame = 0; Frame < 10; ++Frame)
	{
		// Ten ticks make 1 s, twice the 0.5 s that two thumbnails need. With no target there is no
		// texture to hand out, so the callback stays silent while the queue still drains.
		Test.Tick(0.1f);
	}
	EXPECT_TRUE(Test.Received.empty());
	EXPECT_FALSE(Test.Renderer->IsThumbnailBusy());
	EXPECT_TRUE(Test.Renderer->GetThumbnailQueue().empty());
	EXPECT_EQ(Test.Renderer->ConvertRenderTargetToTexture2D(nullptr), nullptr);
}

TEST(VoxelThumbnailRenderer, SetRenderTargetWiresTheSceneCapture)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	UTextureRenderTarget2D* Target = Test.MakeTarget(8);
	Test.Renderer->SetRenderTarget(Target);
	EXPECT_EQ(Test.Renderer->RenderTarget, Target);
	EXPECT_EQ(Test.Renderer->SceneCapture->TextureTarget, Target);
	Test.Renderer->SetRenderTarget(nullptr);
	EXPECT_EQ(Test.Renderer->SceneCapture->TextureTarget, nullptr);
}

TEST(VoxelThumbnailRenderer, TheTextureHoldsExactlyTheTargetsPixels)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
	// Nothing is drawn, so the clear colour is the whole picture. Its channels are 0 or 1, which
	// come out as 0 or 255 with or without the sRGB curve, and the 5 by 3 size would reveal
	// swapped width and height.
	Target->ClearColor = FLinearColor(0.0f, 0.0f, 1.0f, 1.0f);
	Target->InitAutoFormat(5, 3);
	UTexture2D* Texture = Test.Renderer->ConvertRenderTargetToTexture2D(Target);
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->GetSizeX(), 5);
	EXPECT_EQ(Texture->GetSizeY(), 3);
	EXPECT_EQ(Texture->GetPixelFormat(), ETextureSourceFormat::TSF_BGRA8);
	EXPECT_TRUE(Texture->SRGB);
	EXPECT_TRUE(Texture->NeverStream);
	EXPECT_EQ(Texture->LODGroup, TEXTUREGROUP_UI);
	EXPECT_EQ(Texture->CompressionSettings, TC_Default);
	ASSERT_EQ(Texture->GetMip(0)->Data.size(), 5u * 3u * 4u);
	FColor First;
	std::memcpy(&First, Texture->GetMip(0)->Data.data(), 4);
	EXPECT_EQ(First, FColor(0, 0, 255, 255));

	// A read that does not match the target's size is refused rather than copied short or long.
	EXPECT_EQ(AVoxelThumbnailRenderer::MakeThumbnailTexture(5, 3, std::vector<FColor>(14)), nullptr);
	EXPECT_EQ(AVoxelThumbnailRenderer::MakeThumbnailTexture(5, 3, std::vector<FColor>(16)), nullptr);
	// 5 * 3 needs exactly 15 pixels, so 14 and 16 are refused above. Here the count does match, 0
	// * 3 = 0, yet an empty size is refused as well.
	EXPECT_EQ(AVoxelThumbnailRenderer::MakeThumbnailTexture(0, 3, {}), nullptr);
	EXPECT_NE(AVoxelThumbnailRenderer::MakeThumbnailTexture(5, 3, std::vector<FColor>(15)), nullptr);
}

TEST(VoxelThumbnailRenderer, TheCubeCarriesTheChunksPaletteCoordinate)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	for (const uint8 Type : {uint8(1), uint8(2), uint8(135), uint8(255)})
	{
		// The request builds the cube at once, so the section can be read before any tick. The 0.3
		// s tick at the end of the loop finishes this thumbnail; without it the next request would
		// only be queued and the mesh would still show the old type.
		Test.Renderer->RequestVoxelThumbnail(Type);
		const FProcMeshSection* Section = Test.Renderer->Mesh->GetProcMeshSection(0);
		ASSERT_NE(Section, nullptr);
		// Six faces with four corners each, none shared between faces.
		EXPECT_EQ(Section->NumVertices(), 24) << "a whole cube";
		EXPECT_EQ(Section->GetPosition(0).GetAbsMax(), 50.0) << "the cube spans -50 to 50";
		// The red byte a chunk voxel of this type carries.
		const FColor Expected = FLinearColor(FVoxelMesher::PaletteCoordinate(Type), 0.0f, 0.0f, 1.0f).ToFColor(false);
		for (const FColor& Color : Section->Colors)
		{
			EXPECT_EQ(Color.R, Expected.R) << int(Type);
		}
		// Type 1 gives red 0 and type 255 gives 254. The conversion above passes false to leave
		// out the sRGB curve, which would shift these index values.
		EXPECT_EQ(Expected.R, Type - 1);
		Test.Tick(0.3f);
	}
	Test.Renderer->RequestVoxelThumbnail(0);
	// Section 0 still exists for AIR but holds no geometry, so the pointer can be used without a
	// check.
	EXPECT_TRUE(Test.Renderer->Mesh->GetProcMeshSection(0)->IsEmpty()) << "AIR draws no cube";
}

TEST(VoxelThumbnailRenderer, EndingPlayDropsThePendingCaptureButKeepsTheQueue)
{
	FThumbnailTestWorld Test(ERHIBackend::Null);
	Test.Record();
	Test.Renderer->SetRenderTarget(Test.MakeTarget(8));
	Test.Renderer->RequestVoxelThumbnail(4);
	Test.Renderer->RequestVoxelThumbnail(5);
	// Type 4 is in progress and type 5 is waiting. Destroy clears the first, so the renderer is no
	// longer busy, and leaves the second in the queue.
	Test.Renderer->Destroy();
	EXPECT_FALSE(Test.Renderer->IsThumbnailBusy());
	EXPECT_EQ(Test.Renderer->GetThumbnailQueue().size(), 1u);
	// Twice the capture delay, so a timer that had survived Destroy would have delivered by now.
	Test.Tick(0.5f);
	EXPECT_TRUE(Test.Received.empty());
}

TEST(VoxelThumbnailRenderer, AThumbnailShowsItsTypeLitByItsOwnLight)
{
	FThumbnailTestWorld Test(ERHIBackend::OpenGL);
	if (!Test.bRHIReady)
	{
		// Where OpenGL is expected, a failed start fails the test; elsewhere it is skipped. Both
		// macros return, so nothing below runs without a working RHI.
		const std::string Expectation = GetOpenGLExpectation();
		if (!Expectation.empty())
		{
			FAIL() << Test.RHIError << ", though " << Expectation;
		}
		GTEST_SKIP() << Test.RHIError << " (no GL driver on this machine)";
	}
	// A world sun on channel 0 must not light the thumbnail, which lives on channel 2.
	AActor* Sun = Test.World->SpawnActor<AActor>(FVector(0, 0, 0), FRotator::ZeroRotator);
	UDirectionalLightComponent* SunLight = NewObject<UDirectionalLightComponent>(Sun);
	Sun->SetRootComponent(SunLight);
	// Twenty times the thumbnail light's intensity of 20, so light leaking across channels would
	// push the red past the upper bound checked at the end.
	SunLight->SetIntensity(400.0f);
	SunLight->RegisterComponent();

	UTextureRenderTarget2D* Target = Test.MakeTarget(64);
	Test.Record();
	Test.Renderer->SetRenderTarget(Target);
	const uint8 Type = 1;
	Test.Renderer->RequestVoxelThumbnail(Type);
	// The cube's build and its capture fall into one world tick: the capture must see the cube all the same.
	Test.Tick(0.3f);
	ASSERT_EQ(Test.Received.size(), 1u);
	UTexture2D* Thumbnail = Test.Received[0].Texture;
	ASSERT_NE(Thumbnail, nullptr);
	const FTexture2DMipMap* Mip = Thumbnail->GetMip(0);
	FColor Center;
	// Row 32, column 32 of a 64-wide image: (32 * 64 + 32) * 4 = byte 8320.
	std::memcpy(&Center, Mip->Data.data() + (32 * 64 + 32) * 4, 4);
	FColor Corner;
	std::memcpy(&Corner, Mip->Data.data(), 4);
	// The clear colour is linear and the thumbnail is sRGB, hence the conversion with true.
	EXPECT_EQ(Corner, Target->ClearColor.ToFColor(true)) << "the corner is background";
	EXPECT_NE(Center, Corner) << "the cube is in the picture";
	// RED (type 1): a red face, neither black (unlit) nor blown out by the world's sun.
	const FColor Palette = GetVoxelTypeColor(Type);
	EXPECT_GT(Center.R, 60);
	EXPECT_GT(Center.R, Center.G * 2);
	// RED's palette value is 229, so up to 231 passes, which leaves a little room for rounding.
	EXPECT_LE(Center.R, Palette.R + 2);
	EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u);
}
