/*
 * Asks a spawned renderer actor for one picture per listed voxel type and keeps a copy of the
 * pixels that come back. Start has to run first: it binds the callback leading to OnThumbnail,
 * which fills Received and counts bad pictures in Empty. Record and WriteSheet only read these
 * results, so a call before the last picture arrives covers what is there so far.
 */
#include "Render/ClientThumbnails.h"

#include "Dom/JsonObject.h"
#include "Engine/Texture2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "ImageWriter.h"
#include "Voxels/Rendering/VoxelThumbnailRenderer.h"

#include <cstring>

namespace
{
// The seeded terrain's grass, earth, stone and sand, then a few plain colours.
const uint8 ThumbnailTypes[] = {2, 8, 135, 186, 1, 3, 4, 70};
// Far below any terrain the session streams, so the player never sees the cube.
const FVector ThumbnailPlace(0.0, 0.0, -200000.0);
} // namespace

bool FClientThumbnails::Start(UWorld* World, std::string& OutError)
{
	if (World == nullptr)
	{
		OutError = "no world for thumbnails";
		return false;
	}
	Renderer = World->SpawnActor<AVoxelThumbnailRenderer>(ThumbnailPlace, FRotator::ZeroRotator);
	if (Renderer == nullptr)
	{
		OutError = "the thumbnail renderer could not be placed";
		return false;
	}
	Target = NewObject<UTextureRenderTarget2D>(Renderer);
	Target->ClearColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
	Target->InitAutoFormat(ThumbnailSize, ThumbnailSize);
	Renderer->SetRenderTarget(Target);
	// The lambda holds a bare this, so the object must stay alive at the same address while the
	// renderer can still call back. Binding before the requests means no picture can arrive
	// unheard.
	Renderer->VoxelCallback.AddLambda([this](uint8 VoxelType, UTexture2D* Texture) { OnThumbnail(VoxelType, Texture); });
	for (const uint8 Type : ThumbnailTypes)
	{
		Requested.push_back(Type);
		Renderer->RequestVoxelThumbnail(Type);
	}
	return true;
}

void FClientThumbnails::OnThumbnail(uint8 VoxelType, UTexture2D* Texture)
{
	const FTexture2DMipMap* Mip = Texture ? Texture->GetMip(0) : nullptr;
	// The size check guards the fixed-size copy below. A picture rejected here does not enter
	// Received, which IsComplete compares with Requested.
	if (Mip == nullptr || Mip->SizeX != ThumbnailSize || Mip->SizeY != ThumbnailSize)
	{
		++Empty;
		return;
	}
	std::vector<FColor> Pixels(static_cast<size_t>(ThumbnailSize) * ThumbnailSize);
	std::memcpy(Pixels.data(), Mip->Data.data(), Pixels.size() * sizeof(FColor));
	// The centre is pixel 32 * 64 + 32 = 2080. If it equals the corner, the picture counts as
	// empty but is still kept, so it also counts as rendered.
	const FColor Center = Pixels[static_cast<size_t>(ThumbnailSize / 2) * ThumbnailSize + ThumbnailSize / 2];
	if (Center == Pixels.front())
	{
		++Empty;
	}
	Received.emplace_back(VoxelType, std::move(Pixels));
}

void FClientThumbnails::Record(FJsonObject& Figures) const
{
	auto Thumbnails = std::make_shared<FJsonObject>();
	Thumbnails->SetNumberField("requested", static_cast<int64>(Requested.size()));
	Thumbnails->SetNumberField("rendered", static_cast<int64>(Received.size()));
	Thumbnails->SetNumberField("empty", static_cast<int64>(Empty));
	Figures.SetObjectField("thumbnails", Thumbnails);
}

bool FClientThumbnails::WriteSheet(const std::string& Path, std::string& OutError) const
{
	if (Received.empty())
	{
		OutError = "no thumbnail arrived";
		return false;
	}
	const int32 Width = ThumbnailSize * static_cast<int32>(Received.size());
	std::vector<FColor> Sheet(static_cast<size_t>(Width) * ThumbnailSize);
	for (size_t Index = 0; Index < Received.size(); ++Index)
	{
		for (int32 Row = 0; Row < ThumbnailSize; ++Row)
		{
			// Pictures stand in order of arrival. With eight of them Width is 512, so row 1 of
			// picture 2 starts at 512 + 128 = 640.
			std::memcpy(&Sheet[static_cast<size_t>(Row) * Width + Index * ThumbnailSize],
				&Received[Index].second[static_cast<size_t>(Row) * ThumbnailSize], ThumbnailSize * sizeof(FColor));
		}
	}
	return FImageWriter::SavePNG(Path, Width, ThumbnailSize, Sheet, &OutError);
}
