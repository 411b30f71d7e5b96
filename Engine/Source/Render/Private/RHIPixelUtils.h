// Conversions between texture pixel formats and 8-bit colours, shared by the backends' clears and readbacks.
// Pure functions, any thread.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"

#include <vector>

namespace RHIPixelUtils
{
// One pixel of Format holding Color (linear); sRGB-encoded when bSRGB and the format is 8-bit.
std::vector<uint8> EncodePixel(EPixelFormat Format, const FLinearColor& Color, bool bSRGB);

// Pixels (SizeX x SizeY of Format, rows top to bottom) as colours: float formats clamp and encode to sRGB,
// 8-bit formats are copied as stored. False for formats that hold no colour or data of the wrong size.
bool DecodeToColors(EPixelFormat Format, const std::vector<uint8>& Pixels, int32 SizeX, int32 SizeY, std::vector<FColor>& Out);
} // namespace RHIPixelUtils
