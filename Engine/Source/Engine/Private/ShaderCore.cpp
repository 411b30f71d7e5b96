/*
 * Maps virtual shader directories to real ones and turns virtual file paths into real paths.
 * Adding validates and stores a mapping, and lookup uses the longest directory that matches. The
 * map and its mutex are function-local statics, so they are constructed on first use.
 */
#include "ShaderCore.h"

#include "EngineLog.h"

#include <mutex>

namespace
{
std::mutex& MappingMutex()
{
	static std::mutex Mutex;
	return Mutex;
}

// Guarded by MappingMutex().
std::map<std::string, std::string>& Mappings()
{
	static std::map<std::string, std::string> Map;
	return Map;
}

// Looks for a whole segment equal to "..", splitting on both slash kinds: "/a/../b" is caught,
// "/a..b" is not.
bool HasParentSegment(const std::string& Path)
{
	size_t Start = 0;
	while (Start <= Path.size())
	{
		size_t End = Path.find_first_of("/\\", Start);
		if (End == std::string::npos)
		{
			End = Path.size();
		}
		if (Path.compare(Start, End - Start, "..") == 0 && End - Start == 2)
		{
			return true;
		}
		Start = End + 1;
	}
	return false;
}
} // namespace

bool AddShaderSourceDirectoryMapping(const std::string& VirtualShaderDirectory, const std::string& RealShaderDirectory)
{
	if (VirtualShaderDirectory.size() < 2 || VirtualShaderDirectory.front() != '/' || VirtualShaderDirectory.back() == '/' ||
		HasParentSegment(VirtualShaderDirectory) || RealShaderDirectory.empty())
	{
		UE_LOG(LogEngine, Error,
			"Shader directory mapping '%s' -> '%s' refused: the virtual directory must start with '/', "
			"not end with '/' and not contain '..'",
			VirtualShaderDirectory, RealShaderDirectory);
		return false;
	}
	std::string Real = RealShaderDirectory;
	// Trailing slashes go, so "/Shaders/" and "/Shaders" compare as the same directory; a lone "/"
	// is kept.
	while (Real.size() > 1 && Real.back() == '/')
	{
		Real.pop_back();
	}
	std::lock_guard<std::mutex> Lock(MappingMutex());
	// Repeating an identical mapping succeeds, while a different target for a known directory is
	// refused and the first one stays.
	auto [It, bInserted] = Mappings().emplace(VirtualShaderDirectory, Real);
	if (!bInserted && It->second != Real)
	{
		UE_LOG(LogEngine, Error, "Shader directory '%s' is already mapped to '%s'; '%s' refused", VirtualShaderDirectory, It->second, Real);
		return false;
	}
	return true;
}

std::map<std::string, std::string> AllShaderSourceDirectoryMappings()
{
	std::lock_guard<std::mutex> Lock(MappingMutex());
	return Mappings();
}

// An empty result means the path was refused or no mapping covers it. The file itself is not
// looked for.
std::string GetShaderSourceFilePath(const std::string& VirtualFilePath)
{
	if (VirtualFilePath.empty() || VirtualFilePath.front() != '/' || HasParentSegment(VirtualFilePath))
	{
		return {};
	}
	std::lock_guard<std::mutex> Lock(MappingMutex());
	// Points into the map, so the lock must be held until the result string is built.
	const std::pair<const std::string, std::string>* Best = nullptr;
	for (const auto& Mapping : Mappings())
	{
		const std::string& Dir = Mapping.first;
		// Requiring a slash after the directory lets "/Engine" match "/Engine/A.usf" but not
		// "/EngineX/A.usf".
		if (VirtualFilePath.size() > Dir.size() && VirtualFilePath.compare(0, Dir.size(), Dir) == 0 && VirtualFilePath[Dir.size()] == '/' &&
			(Best == nullptr || Dir.size() > Best->first.size()))
		{
			Best = &Mapping;
		}
	}
	if (Best == nullptr)
	{
		return {};
	}
	// The remainder keeps its leading slash: "/Engine" mapped to "/src" turns "/Engine/A.usf" into
	// "/src/A.usf".
	return Best->second + VirtualFilePath.substr(Best->first.size());
}

void ResetAllShaderSourceDirectoryMappings()
{
	std::lock_guard<std::mutex> Lock(MappingMutex());
	Mappings().clear();
}
