// The heads-up display drawn into the session's pictures: the minimap disc with a dot per known player and the
// performance figures in the top corners. The game-objects step hands it the current figures every frame; the
// renderer draws it over the frame it writes as a screenshot. Game thread only.
#pragma once

#include "CoreMinimal.h"

#include <vector>

struct FHudFrame
{
	bool bVisible = false;
	float FramesPerSecond = 0.0f;
	float UsedMemoryGiB = 0.0f;
	float CPUPercent = 0.0f;
	// Minimap: its size in pixels and the players' points on it (the owner's first).
	FVector2D MinimapSize = FVector2D(120.0, 120.0);
	std::vector<FVector2D> PlayerPoints;
	// Colour of the course's light, shown beside the minimap (alpha 0: off).
	FColor LightColor = FColor(0, 0, 0, 0);
};

class FHudOverlay
{
public:
	static FHudOverlay& Get();

	void SetFrame(FHudFrame InFrame) { Frame = std::move(InFrame); }
	const FHudFrame& GetFrame() const { return Frame; }
	// Draws over Pixels (Width × Height, rows top to bottom); nothing while the frame is not visible.
	void Draw(std::vector<FColor>& Pixels, int32 Width, int32 Height) const;

	// The text drawing alone (stb_easy_font glyphs scaled by Scale), for the figures and for tests.
	static void DrawText(std::vector<FColor>& Pixels, int32 Width, int32 Height, int32 X, int32 Y, const std::string& Text,
		const FColor& Color, int32 Scale);

private:
	FHudFrame Frame;
};
