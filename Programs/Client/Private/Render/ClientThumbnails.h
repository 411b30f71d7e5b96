// The client's use of voxel thumbnails: places a thumbnail renderer far below the world, asks it for the types the
// seeded terrain and a few colours use, checks every picture shows its cube, and can lay them out side by side in
// one PNG (a block palette). Game thread only.
#pragma once

#include "CoreMinimal.h"

#include <memory>
#include <string>
#include <vector>

class AVoxelThumbnailRenderer;
class FJsonObject;
class UTexture2D;
class UTextureRenderTarget2D;
class UWorld;

class FClientThumbnails
{
public:
	static constexpr int32 ThumbnailSize = 64;

	// False (and OutError) when the renderer cannot be placed.
	bool Start(UWorld* World, std::string& OutError);
	// Thumbnails are received as they arrive (the renderer's 0.25 s pace); false once one showed no cube.
	bool IsHealthy() const { return Empty == 0; }
	bool IsComplete() const { return Received.size() == Requested.size(); }
	void Record(FJsonObject& Figures) const;
	// One row of the received thumbnails.
	bool WriteSheet(const std::string& Path, std::string& OutError) const;

private:
	void OnThumbnail(uint8 VoxelType, UTexture2D* Texture);

	AVoxelThumbnailRenderer* Renderer = nullptr;
	UTextureRenderTarget2D* Target = nullptr;
	std::vector<uint8> Requested;
	std::vector<std::pair<uint8, std::vector<FColor>>> Received;
	int32 Empty = 0;
};
