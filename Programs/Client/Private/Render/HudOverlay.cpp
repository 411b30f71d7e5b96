/*
 * Paints the stored HUD frame straight into a pixel array on the CPU. Draw lays out the figures,
 * minimap and light, and passes them to FillRect, FillDisc and DrawText; text also ends up as
 * filled rectangles. Pixel writes go through Blend, which does the clipping, so shapes may hang
 * over the picture's edge. Later shapes cover earlier ones, so the order of calls in Draw matters.
 */
#include "Render/HudOverlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace
{
void Blend(std::vector<FColor>& Pixels, int32 Width, int32 Height, int32 X, int32 Y, const FColor& Color, float Alpha)
{
	if (X < 0 || Y < 0 || X >= Width || Y >= Height)
	{
		return;
	}
	FColor& Pixel = Pixels[static_cast<size_t>(Y) * Width + X];
	// The difference is taken as int, so it may be negative: from 200 to 0 at alpha 0.55 gives 200
	// - 110 = 90. Color's own alpha plays no part.
	auto Mix = [Alpha](uint8 From, uint8 To) { return static_cast<uint8>(std::lround(From + (To - From) * Alpha)); };
	Pixel = FColor(Mix(Pixel.R, Color.R), Mix(Pixel.G, Color.G), Mix(Pixel.B, Color.B), 255);
}

// X1 and Y1 are exclusive, so rectangles that share an edge do not blend it twice.
void FillRect(std::vector<FColor>& Pixels, int32 Width, int32 Height, int32 X0, int32 Y0, int32 X1, int32 Y1, const FColor& Color,
	float Alpha)
{
	for (int32 Y = std::max(0, Y0); Y < std::min(Height, Y1); ++Y)
	{
		for (int32 X = std::max(0, X0); X < std::min(Width, X1); ++X)
		{
			Blend(Pixels, Width, Height, X, Y, Color, Alpha);
		}
	}
}

void FillDisc(std::vector<FColor>& Pixels, int32 Width, int32 Height, double CX, double CY, double Radius, const FColor& Color, float Alpha)
{
	for (int32 Y = static_cast<int32>(std::floor(CY - Radius)); Y <= static_cast<int32>(std::ceil(CY + Radius)); ++Y)
	{
		for (int32 X = static_cast<int32>(std::floor(CX - Radius)); X <= static_cast<int32>(std::ceil(CX + Radius)); ++X)
		{
			// A pixel belongs to the disc when its centre does, hence the half. With CX 10 and
			// radius 4, column 6 is 3.5 away and can be filled, while column 14 is 4.5 away and
			// cannot.
			const double DX = X + 0.5 - CX;
			const double DY = Y + 0.5 - CY;
			if (DX * DX + DY * DY <= Radius * Radius)
			{
				Blend(Pixels, Width, Height, X, Y, Color, Alpha);
			}
		}
	}
}
} // namespace

FHudOverlay& FHudOverlay::Get()
{
	static FHudOverlay Overlay;
	return Overlay;
}

void FHudOverlay::DrawText(std::vector<FColor>& Pixels, int32 Width, int32 Height, int32 X, int32 Y, const std::string& Text,
	const FColor& Color, int32 Scale)
{
	// stb_easy_font emits quads of four vertices (x, y, z floats and 4 colour bytes) in its own pixel units.
	struct FVertex
	{
		float X, Y, Z;
		uint8 Color[4];
	};
	static_assert(sizeof(FVertex) == 16);
	// Room for 1000 quads; the library stops adding quads when the buffer is full, so very long
	// text is cut short.
	std::vector<FVertex> Buffer(4 * 1000);
	// The library takes a non-const char pointer, so it gets a copy.
	std::string Mutable = Text;
	const int32 Quads =
		stb_easy_font_print(0.0f, 0.0f, Mutable.data(), nullptr, Buffer.data(), static_cast<int>(Buffer.size() * sizeof(FVertex)));
	for (int32 Quad = 0; Quad < Quads; ++Quad)
	{
		const FVertex* V = &Buffer[static_cast<size_t>(Quad) * 4];
		const float MinX = std::min({V[0].X, V[1].X, V[2].X, V[3].X});
		const float MaxX = std::max({V[0].X, V[1].X, V[2].X, V[3].X});
		const float MinY = std::min({V[0].Y, V[1].Y, V[2].Y, V[3].Y});
		const float MaxY = std::max({V[0].Y, V[1].Y, V[2].Y, V[3].Y});
		// Scaling comes before the cut to whole pixels. A quad edge at 3 with Scale 2 and X 10
		// lands on 16.
		FillRect(Pixels, Width, Height, X + static_cast<int32>(MinX * Scale), Y + static_cast<int32>(MinY * Scale),
			X + static_cast<int32>(MaxX * Scale), Y + static_cast<int32>(MaxY * Scale), Color, 1.0f);
	}
}

void FHudOverlay::Draw(std::vector<FColor>& Pixels, int32 Width, int32 Height) const
{
	// Blend checks coordinates against Width and Height, not the array's size, so a too short
	// array has to be turned away here.
	if (!Frame.bVisible || Width <= 0 || Height <= 0 || Pixels.size() < static_cast<size_t>(Width) * Height)
	{
		return;
	}
	// Figures, top left, on a dark band.
	const std::string Figures =
		fmt::format("FPS {:.1f}   MEM {:.2f} GiB   CPU {:.0f}%", Frame.FramesPerSecond, Frame.UsedMemoryGiB, Frame.CPUPercent);
	std::string Measured = Figures;
	// The library measures at scale 1; the factor 2 must match the Scale given to DrawText below.
	const int32 TextWidth = 2 * stb_easy_font_width(Measured.data());
	FillRect(Pixels, Width, Height, 4, 4, 10 + TextWidth + 6, 4 + 26, FColor(0, 0, 0, 255), 0.55f);
	DrawText(Pixels, Width, Height, 10, 9, Figures, FColor(255, 255, 255, 255), 2);

	// Minimap, top right: the disc, its rim, and a dot per player (the owner in yellow, others in red).
	const double Size = std::min(Frame.MinimapSize.X, Frame.MinimapSize.Y);
	// With a width of 640 and a 120 pixel map, Left is 512 and the disc's centre is (572, 68).
	const double Left = Width - Size - 8.0;
	const double Top = 8.0;
	const double Radius = Size * 0.5;
	FillDisc(Pixels, Width, Height, Left + Radius, Top + Radius, Radius, FColor(255, 255, 255, 255), 0.35f);
	// Two pixels smaller than the disc beneath, which leaves that one showing as the rim.
	FillDisc(Pixels, Width, Height, Left + Radius, Top + Radius, Radius - 2.0, FColor(20, 40, 30, 255), 0.55f);
	for (size_t Index = 0; Index < Frame.PlayerPoints.size(); ++Index)
	{
		const FVector2D& Point = Frame.PlayerPoints[Index];
		// A negative coordinate means no dot. Index still advances, so another player never takes
		// the owner's yellow.
		if (Point.X < 0.0 || Point.Y < 0.0)
		{
			continue;
		}
		const FColor Dot = Index == 0 ? FColor(255, 220, 40, 255) : FColor(230, 40, 40, 255);
		// Each axis is scaled to the square disc: on a 240 x 120 map, X 120 becomes 60, the
		// middle.
		FillDisc(Pixels, Width, Height, Left + Point.X * Size / Frame.MinimapSize.X, Top + Point.Y * Size / Frame.MinimapSize.Y, 4.0, Dot,
			1.0f);
	}
	// Alpha only switches the light on; the disc is drawn opaque whatever its value.
	if (Frame.LightColor.A > 0)
	{
		FillDisc(Pixels, Width, Height, Left - 14.0, Top + 10.0, 7.0, Frame.LightColor, 1.0f);
	}
}
