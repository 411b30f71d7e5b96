// Renders one small picture per voxel type (a block palette for the user interface): a single-voxel cube built
// with the chunk face builder and the voxel material, captured orthographically into a render target, copied into
// a new texture and handed to the content through VoxelCallback. Requests queue and render one at a time, one
// every 0.25 s. Placed by the content; game thread only.
#pragma once

#include "CoreMinimal.h"
#include "Engine/TimerHandle.h"
#include "GameFramework/Actor.h"

#include <deque>
#include <vector>

class UDirectionalLightComponent;
class UMaterialInstance;
class UMaterialInstanceDynamic;
class UProceduralMeshComponent;
class USceneCaptureComponent2D;
class UTexture;
class UTexture2D;
class UTextureRenderTarget2D;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnThumbnailReady, uint8, VoxelIndex, UTexture2D*, Thumbnail);

class AVoxelThumbnailRenderer : public AActor
{
	GENERATED_CLASS(AVoxelThumbnailRenderer, AActor)

public:
	static constexpr const char* VoxelMaterialPath = "/Game/Assets/Materials/MI_NewVoxelMaterial.MI_NewVoxelMaterial";
	static constexpr float CaptureDelaySeconds = 0.25f;

	AVoxelThumbnailRenderer();

	FOnThumbnailReady VoxelCallback;
	UTextureRenderTarget2D* RenderTarget = nullptr;
	UProceduralMeshComponent* Mesh = nullptr;
	float VoxelSize = 100.0f;
	UMaterialInstanceDynamic* DynamicMaterialInstance = nullptr;
	UMaterialInstance* MaterialInstance = nullptr;
	USceneCaptureComponent2D* SceneCapture = nullptr;
	UDirectionalLightComponent* Light = nullptr;

	virtual void BeginPlay() override;
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

	// Queues the types 1 to 255 in order.
	void RequestAllVoxelThumbnails();
	void RequestVoxelThumbnail(uint8 VoxelType);
	// Also makes it the scene capture's target.
	void SetRenderTarget(UTextureRenderTarget2D* InRenderTarget);
	void SetMaterial(UMaterialInstanceDynamic* NewMaterial);
	void UpdateVoxelsAtlas(UTexture* TextureAtlas);
	// A new texture holding exactly the target's pixels; null without a target, its resource, or its pixels.
	UTexture2D* ConvertRenderTargetToTexture2D(UTextureRenderTarget2D* InRenderTarget);
	// The thumbnail texture of Width x Height pixels; null unless Pixels holds exactly that many.
	static UTexture2D* MakeThumbnailTexture(int32 Width, int32 Height, const std::vector<FColor>& Pixels);

	bool IsThumbnailBusy() const { return bThumbnailBusy; }
	const std::deque<uint8>& GetThumbnailQueue() const { return ThumbnailQueue; }

private:
	void StartNextThumbnail();
	void RenderThumbnail(uint8 VoxelType);
	void CaptureThumbnail(uint8 VoxelType);

	FTimerHandle CaptureTimerHandle;
	std::deque<uint8> ThumbnailQueue;
	bool bThumbnailBusy = false;
};
