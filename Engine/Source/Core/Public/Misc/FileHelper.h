// Whole-file reads and writes (FFileHelper, under the names the game code calls). Bytes are read as they are; nothing
// is converted. Any thread; no locking between callers writing the same file.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <vector>

struct FFileHelper
{
	static bool LoadFileToString(std::string& Result, const std::string& Filename);
	static bool LoadFileToArray(std::vector<uint8>& Result, const std::string& Filename);
	// Splits on '\n' (a trailing '\r' is dropped from each line).
	static bool LoadFileToStringArray(std::vector<std::string>& Result, const std::string& Filename);
	// Writes to a temporary file beside the target and renames it, so readers never see half a file.
	static bool SaveStringToFile(std::string_view Text, const std::string& Filename);
	static bool SaveArrayToFile(const std::vector<uint8>& Bytes, const std::string& Filename);
};
