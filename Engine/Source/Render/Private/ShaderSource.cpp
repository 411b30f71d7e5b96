/*
 * Turns virtual shader paths into a single GLSL text with its includes resolved. Load and Compose
 * first make sure "/Engine" is mapped to a directory, then Expand walks each file line by line,
 * copying ordinary lines and recursing into a quoted include at the place where it stands. One set
 * of visited paths is shared by the whole walk, so a path reached twice contributes its text once.
 * A failure at any depth stops the walk and leaves its message in OutError.
 */
#include "ShaderSource.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "ShaderCore.h"

#include <set>
#include <sstream>
#include <vector>

namespace
{
// The root file has depth 0, so a file at depth 32 still expands and one at depth 33 fails.
constexpr int32 MaxIncludeDepth = 32;

std::string GetVirtualDirectory(const std::string& VirtualPath)
{
	const size_t Slash = VirtualPath.find_last_of('/');
	return Slash == std::string::npos ? std::string() : VirtualPath.substr(0, Slash);
}

// `#include "x"` -> x; false for any other line. A line that starts an include but is malformed sets bMalformed.
bool ParseInclude(const std::string& Line, std::string& OutPath, bool& bMalformed)
{
	bMalformed = false;
	size_t Position = Line.find_first_not_of(" \t");
	if (Position == std::string::npos || Line.compare(Position, 8, "#include") != 0)
	{
		return false;
	}
	const size_t Open = Line.find('"', Position + 8);
	const size_t Close = Open == std::string::npos ? std::string::npos : Line.find('"', Open + 1);
	// For `#include "a.glsl"` Open is 9 and Close is 16, so six characters are taken from index
	// 10. Empty quotes are rejected here because Expand calls front() on the path.
	if (Open == std::string::npos || Close == std::string::npos || Close == Open + 1)
	{
		bMalformed = true;
		return false;
	}
	OutPath = Line.substr(Open + 1, Close - Open - 1);
	return true;
}

bool Expand(const std::string& VirtualPath, int32 Depth, std::set<std::string>& Included, std::string& Out, std::string& OutError)
{
	if (Depth > MaxIncludeDepth)
	{
		OutError = VirtualPath + ": includes nest deeper than " + std::to_string(MaxIncludeDepth);
		return false;
	}
	// The path is marked before its lines are read, so if A includes B and B includes A, the inner
	// A adds nothing and the recursion ends.
	if (!Included.insert(VirtualPath).second)
	{
		return true;
	}
	const std::string RealPath = GetShaderSourceFilePath(VirtualPath);
	std::string Text;
	if (RealPath.empty() || !FFileHelper::LoadFileToString(Text, RealPath))
	{
		OutError = VirtualPath + ": no such shader file";
		return false;
	}
	std::istringstream Lines(Text);
	std::string Line;
	int32 LineNumber = 0;
	while (std::getline(Lines, Line))
	{
		++LineNumber;
		std::string IncludePath;
		bool bMalformed = false;
		if (ParseInclude(Line, IncludePath, bMalformed))
		{
			const std::string Resolved = IncludePath.front() == '/' ? IncludePath : GetVirtualDirectory(VirtualPath) + "/" + IncludePath;
			if (!Expand(Resolved, Depth + 1, Included, Out, OutError))
			{
				return false;
			}
			continue;
		}
		if (bMalformed)
		{
			OutError = VirtualPath + ":" + std::to_string(LineNumber) + ": malformed #include";
			return false;
		}
		Out += Line;
		Out += '\n';
	}
	return true;
}
} // namespace

void FShaderSource::EnsureEngineShaderDirectory()
{
	const std::map<std::string, std::string> Mappings = AllShaderSourceDirectoryMappings();
	if (Mappings.count("/Engine") == 0)
	{
		AddShaderSourceDirectoryMapping("/Engine", FPaths::EngineDir() + "Shaders");
	}
}

bool FShaderSource::Load(const std::string& VirtualPath, std::string& OutSource, std::string& OutError)
{
	EnsureEngineShaderDirectory();
	OutSource.clear();
	std::set<std::string> Included;
	return Expand(VirtualPath, 0, Included, OutSource, OutError);
}

bool FShaderSource::Compose(const std::vector<std::string>& VirtualPaths, const std::vector<std::string>& Defines, std::string& OutSource,
	std::string& OutError)
{
	EnsureEngineShaderDirectory();
	// GLSL wants #version ahead of every other directive, and the defines must come before the
	// sources that test them.
	OutSource = "#version 450 core\n";
	for (const std::string& Define : Defines)
	{
		OutSource += "#define " + Define + "\n";
	}
	std::set<std::string> Included;
	for (const std::string& Path : VirtualPaths)
	{
		if (!Expand(Path, 0, Included, OutSource, OutError))
		{
			return false;
		}
	}
	return true;
}
