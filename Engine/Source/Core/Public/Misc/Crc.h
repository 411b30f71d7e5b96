// CRC-32 (the zlib / IEEE 802.3 polynomial, reflected, ~ in and out): MemCrc32("123456789") == 0xCBF43926.
// Pass a previous result as CRC to continue over more data. Any thread.
#pragma once

#include "CoreTypes.h"

#include <string_view>

struct FCrc
{
	static uint32 MemCrc32(const void* Data, int64 Length, uint32 CRC = 0);
	static uint32 StrCrc32(std::string_view Text, uint32 CRC = 0) { return MemCrc32(Text.data(), static_cast<int64>(Text.size()), CRC); }
};
