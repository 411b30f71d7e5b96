#include "Voxels/Rendering/VoxelThumbnailRenderer.h"

#include "Components/DirectionalLightComponent.h"
#include "Components/ProceduralMeshComponent.h"
#include "Components/SceneCaptureComponent2D.h"
#include "Engine/Texture2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "Materials/MaterialInstance.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "TextureResource.h"
#include "TimerManager.h"
#include "UObject/ObjectLoader.h"
#include "Voxels/Core/VoxelState.h"
#include "Voxels/Rendering/VoxelMesher.h"
#include "Voxels/Rendering/VoxelPalette.h"

#include <cstring>

IMPLEMENT_CLASS(AVoxelThumbnailRenderer);

AVoxelThumbnailRenderer::AVoxelThumbnailRenderer()
{
	PrimaryActorTick.bCanEverTick = false;

	SceneCapture = CreateDefaultSubobject<USceneCaptureComponent2D>("SceneCapture");
	SetRootComponent(SceneCapture);
	SceneCapture->ProjectionType = ECameraProjectionMode::Orthographic;
	SceneCapture->FOVAngle = 60.0f;
	SceneCapture->OrthoWidth = 160.0f;
	SceneCapture->CaptureSource = SCS_FinalColorHDR;
	SceneCapture->bCaptureEveryFrame = false;
	SceneCapture->bCaptureOnMovement = false;
	SceneCapture->PrimitiveRenderMode = ESceneCapturePrimitiveRenderMode::PRM_UseShowOnlyList;
	SceneCapture->ShowOnlyActorComponents(this, true);

	Mesh = CreateDefaultSubobject<UProceduralMeshComponent>("VoxelMeshComponent");
	Mesh->SetupAttachment(SceneCapture);
	Mesh->SetRelativeRotation(FRotator(20.0, 45.0, 20.0));
	Mesh->SetRelativeLocation(FVector(100.0, 0.0, 0.0));
	Mesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	Mesh->bLightingChannel0 = false;
	Mesh->bLightingChannel1 = false;
	Mesh->bLightingChannel2 = true;

	Light = CreateDefaultSubobject<UDirectionalLightComponent>("ThumbnailLight");
	Light->SetupAttachment(SceneCapture);
	Light->SetRelativeRotation(FRotator(-45.0, 0.0, 0.0));
	Light->SetRelativeLocation(FVector(0.0, 0.0, 50.0));
	Light->Intensity = 20.0f;
	Light->CastShadows = false;
	Light->bLightingChannel0 = false;
	Light->bLightingChannel1 = false;
	Light->bLightingChannel2 = true;
}

void AVoxelThumbnailRenderer::BeginPlay()
{
	Super::BeginPlay();
	MaterialInstance = LoadObject<UMaterialInstance>(nullptr, VoxelMaterialPath);
	if (MaterialInstance)
	{
		DynamicMaterialInstance = UMaterialInstanceDynamic::Create(MaterialInstance, this);
		FVoxelPalette::ApplyTo(DynamicMaterialInstance);
	}
}

void AVoxelThumbnailRenderer::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	Super::EndPlay(EndPlayReason);
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearTimer(CaptureTimerHandle);
	}
	bThumbnailBusy = false;
}

void AVoxelThumbnailRenderer::RequestAllVoxelThumbnails()
{
	for (int32 Type = 1; Type <= 255; ++Type)
	{
		ThumbnailQueue.push_back(static_cast<uint8>(Type));
	}
	StartNextThumbnail();
}

void AVoxelThumbnailRenderer::RequestVoxelThumbnail(uint8 VoxelType)
{
	ThumbnailQueue.push_back(VoxelType);
	StartNextThumbnail();
}

void AVoxelThumbnailRenderer::SetRenderTarget(UTextureRenderTarget2D* InRenderTarget)
{
	RenderTarget = InRenderTarget;
	// The capture renders into whatever the content hands over; without this it would keep no target at all.
	if (SceneCapture)
	{
		SceneCapture->TextureTarget = InRenderTarget;
	}
}

void AVoxelThumbnailRenderer::SetMaterial(UMaterialInstanceDynamic* NewMaterial)
{
	DynamicMaterialInstance = NewMaterial;
	FVoxelPalette::ApplyTo(DynamicMaterialInstance);
}

void AVoxelThumbnailRenderer::UpdateVoxelsAtlas(UTexture* TextureAtlas)
{
	// The voxel material may have failed to load; there is then nothing to set the atlas on.
	if (DynamicMaterialInstance)
	{
		DynamicMaterialInstance->SetTextureParameterValue("TextureAtlas", TextureAtlas);
	}
}

void AVoxelThumbnailRenderer::StartNextThumbnail()
{
	if (bThumbnailBusy || ThumbnailQueue.empty())
	{
		return;
	}
	const uint8 VoxelType = ThumbnailQueue.front();
	ThumbnailQueue.pop_front();
	bThumbnailBusy = true;
	RenderThumbnail(VoxelType);
}

void AVoxelThumbnailRenderer::RenderThumbnail(uint8 VoxelType)
{
	bThumbnailBusy = true;
	FVoxelMeshBuffers Buffers;
	// AIR is empty space: its picture is the background alone (the chunks' palette has no entry for it).
	if (VoxelType != 0)
	{
		const bool AllFaces[FVoxelMesher::NumFaces] = {true, true, true, true, true, true};
		const double Half = static_cast<double>(VoxelSize) * 0.5;
		FVoxelState DefaultState;
		// One palette function for chunks and thumbnails, so a thumbnail shows exactly the colour its type has in the
		// world.
		FVoxelMesher::AppendCubeFaces(0.0, 0.0, 0.0, FVector(Half, Half, Half), VoxelSize, AllFaces, Buffers,
			FVoxelMesher::PaletteCoordinate(VoxelType), DefaultState);
	}
	Mesh->CreateMeshSection_LinearColor(0, Buffers.Vertices, Buffers.Triangles, Buffers.Normals, Buffers.UV0, Buffers.VertexColors,
		Buffers.Tangents, true, false);
	Mesh->SetMaterial(0, DynamicMaterialInstance);
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		bThumbnailBusy = false;
		return;
	}
	World->GetTimerManager().SetTimer(
		CaptureTimerHandle, this, [this, VoxelType]() { CaptureThumbnail(VoxelType); }, CaptureDelaySeconds, false);
}

void AVoxelThumbnailRenderer::CaptureThumbnail(uint8 VoxelType)
{
	// RenderTarget is editable on its own; the capture always renders into the target that is converted.
	SceneCapture->TextureTarget = RenderTarget;
	// A cube built in this same frame (a long frame runs the build and this capture back to back) reaches the scene
	// first, so the picture never shows the previous type.
	if (Mesh->IsRenderStateDirty())
	{
		Mesh->DoDeferredRenderUpdates_Concurrent();
	}
	SceneCapture->CaptureScene();
	if (RenderTarget)
	{
		if (UTexture2D* Thumbnail = ConvertRenderTargetToTexture2D(RenderTarget); Thumbnail && VoxelCallback.IsBound())
		{
			VoxelCallback.Broadcast(VoxelType, Thumbnail);
		}
	}
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().ClearTimer(CaptureTimerHandle);
	}
	bThumbnailBusy = false;
	StartNextThumbnail();
}

UTexture2D* AVoxelThumbnailRenderer::MakeThumbnailTexture(int32 Width, int32 Height, const std::vector<FColor>& Pixels)
{
	if (Width <= 0 || Height <= 0 || Pixels.size() != static_cast<size_t>(Width) * static_cast<size_t>(Height))
	{
		return nullptr;
	}
	UTexture2D* Texture = UTexture2D::CreateTransient(Width, Height, ETextureSourceFormat::TSF_BGRA8);
	if (Texture == nullptr)
	{
		return nullptr;
	}
	Texture->NeverStream = true;
	Texture->SRGB = true;
	Texture->LODGroup = TEXTUREGROUP_UI;
	Texture->CompressionSettings = TC_Default;
	FTexture2DMipMap* Mip = Texture->GetMip(0);
	if (Mip == nullptr || Mip->Data.size() != Pixels.size() * sizeof(FColor))
	{
		return nullptr;
	}
	std::memcpy(Mip->Data.data(), Pixels.data(), Mip->Data.size());
	Texture->UpdateResource();
	return Texture;
}

UTexture2D* AVoxelThumbnailRenderer::ConvertRenderTargetToTexture2D(UTextureRenderTarget2D* InRenderTarget)
{
	if (InRenderTarget == nullptr)
	{
		return nullptr;
	}
	FTextureRenderTargetResource* Resource = InRenderTarget->GameThread_GetRenderTargetResource();
	if (Resource == nullptr)
	{
		return nullptr;
	}
	std::vector<FColor> Pixels;
	if (!Resource->ReadPixels(Pixels) || Pixels.empty())
	{
		return nullptr;
	}
	// Exactly the target's width x height pixels go into the texture; a read of any other size is refused.
	return MakeThumbnailTexture(InRenderTarget->SizeX, InRenderTarget->SizeY, Pixels);
}
