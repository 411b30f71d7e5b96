// The virtual shader directory map: "/Plugin/Troupe" -> a real folder, so shader files are named by virtual
// paths ("/Plugin/Troupe/Private/TroupeVertexFactory.ush") and found on disk by the render layer. Any thread.
#pragma once

#include "CoreTypes.h"

#include <map>
#include <string>

// VirtualShaderDirectory must start with '/', must not end with '/' and must not hold "..". A second mapping of
// the same virtual directory to another folder is refused (error logged); the same pair again is accepted.
// Returns whether the mapping holds afterwards.
bool AddShaderSourceDirectoryMapping(const std::string& VirtualShaderDirectory, const std::string& RealShaderDirectory);
// A copy of the whole map.
std::map<std::string, std::string> AllShaderSourceDirectoryMappings();
// The real file of a virtual shader path: the longest mapped directory that prefixes it, joined with the
// rest. Empty when no mapping fits or the rest climbs out with "..".
std::string GetShaderSourceFilePath(const std::string& VirtualFilePath);
void ResetAllShaderSourceDirectoryMappings();
