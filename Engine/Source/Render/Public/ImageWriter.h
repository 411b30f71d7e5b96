// Writes images as PNG files (screenshots, captured thumbnails). Pixels are 8-bit colours, rows top to bottom.
// Any thread.
#pragma once

#include "CoreMinimal.h"

#include <string>
#include <vector>

struct FImageWriter
{
	// Creates the parent directory; writes to a temporary name first, so a reader never sees half a file. False
	// (and OutError) when Pixels is not Width x Height or the file cannot be written.
	static bool SavePNG(const std::string& Path, int32 Width, int32 Height, const std::vector<FColor>& Pixels,
		std::string* OutError = nullptr);
	// The file's size and pixels; false when it is not a readable PNG.
	static bool LoadPNG(const std::string& Path, int32& OutWidth, int32& OutHeight, std::vector<FColor>& OutPixels);
};
