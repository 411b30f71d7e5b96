// GLSL sources by virtual path ("/Engine/Private/Common.glsl", "/Plugin/Troupe/Private/..."), found on disk
// through the virtual shader directory map; "/Engine" maps to the repository's Engine/Shaders folder. Lines
// `#include "<path>"` are replaced by that file (absolute virtual paths, or paths relative to the including file),
// each file at most once per program. Any thread; files are read again on every call.
#pragma once

#include "CoreMinimal.h"

#include <string>
#include <vector>

struct FShaderSource
{
	// Maps "/Engine" to the repository's shader folder unless it is mapped already.
	static void EnsureEngineShaderDirectory();

	// The file with its includes expanded; false and OutError ("<path>: ...") when a file is missing or an include
	// is malformed or nests too deep.
	static bool Load(const std::string& VirtualPath, std::string& OutSource, std::string& OutError);

	// "#version 450 core", the defines, then each file expanded in order (shared includes once).
	static bool Compose(const std::vector<std::string>& VirtualPaths, const std::vector<std::string>& Defines, std::string& OutSource,
		std::string& OutError);
};
