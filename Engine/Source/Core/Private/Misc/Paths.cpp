/*
 * Locates the project root, derives the standard directories from it, and offers path string and
 * directory helpers. ProjectDir returns the testing override if one is set, otherwise a root that
 * is discovered on first use and then cached, both under GRootMutex. The directory getters append
 * to that result and rely on its trailing slash. The string helpers never touch the disk.
 */
#include "Misc/Paths.h"

#include "HAL/PlatformProcess.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace
{
std::mutex GRootMutex;
std::string GRootOverride; // guarded by GRootMutex
std::string GDiscoveredRoot; // guarded by GRootMutex; empty until first use

// An empty string becomes "/", so callers for whom empty means unset must test for that first.
std::string WithSlash(std::string Dir)
{
	if (Dir.empty() || Dir.back() != '/')
	{
		Dir += '/';
	}
	return Dir;
}

bool LooksLikeRoot(const std::filesystem::path& Dir)
{
	std::error_code Error;
	return std::filesystem::is_directory(Dir / "Content", Error) && std::filesystem::is_directory(Dir / "Engine", Error);
}

std::string DiscoverRoot()
{
	std::error_code Error;
	if (const char* Env = std::getenv("BW_ROOT"); Env && *Env)
	{
		// Absolute now, so a later change of working directory cannot move the root.
		const std::filesystem::path Absolute = std::filesystem::absolute(Env, Error);
		return WithSlash(Error ? std::string(Env) : Absolute.lexically_normal().string());
	}
	// Walks upwards from the executable's directory first, then from the working directory, and
	// takes the nearest ancestor that LooksLikeRoot accepts.
	for (const std::filesystem::path& Start :
		{std::filesystem::path(FPlatformProcess::ExecutableDir()), std::filesystem::current_path(Error)})
	{
		std::filesystem::path Dir = std::filesystem::weakly_canonical(Start, Error);
		while (!Dir.empty())
		{
			if (LooksLikeRoot(Dir))
			{
				return WithSlash(Dir.string());
			}
			// The filesystem root is its own parent, so without this test the walk would never
			// end.
			if (Dir == Dir.parent_path())
			{
				break;
			}
			Dir = Dir.parent_path();
		}
	}
	return WithSlash(std::filesystem::current_path(Error).string());
}
} // namespace

std::string FPaths::ProjectDir()
{
	std::lock_guard Lock(GRootMutex);
	if (!GRootOverride.empty())
	{
		return GRootOverride;
	}
	if (GDiscoveredRoot.empty())
	{
		// Runs with the lock held, so threads arriving together wait for one search and share its
		// result.
		GDiscoveredRoot = DiscoverRoot();
	}
	return GDiscoveredRoot;
}

std::string FPaths::ProjectContentDir()
{
	return ProjectDir() + "Content/";
}

std::string FPaths::ProjectConfigDir()
{
	return ProjectDir() + "Config/";
}

std::string FPaths::ProjectSavedDir()
{
	return ProjectDir() + "Saved/";
}

std::string FPaths::EngineDir()
{
	return ProjectDir() + "Engine/";
}

void FPaths::SetProjectDirForTesting(std::string Dir)
{
	std::lock_guard Lock(GRootMutex);
	// An empty Dir removes the override, and ProjectDir goes back to the discovered root.
	GRootOverride = Dir.empty() ? std::string() : WithSlash(std::move(Dir));
}

std::string FPaths::Combine(std::string_view A, std::string_view B)
{
	if (A.empty())
	{
		return std::string(B);
	}
	if (B.empty())
	{
		return std::string(A);
	}
	std::string Result(A);
	// Slashes at the joint collapse to one: "a//" and "/b" give "a/b". A lone "/" is kept, so "/"
	// and "b" give "/b". A leading slash on B does not make it replace A.
	while (Result.size() > 1 && Result.back() == '/')
	{
		Result.pop_back();
	}
	while (!B.empty() && B.front() == '/')
	{
		B.remove_prefix(1);
	}
	if (Result != "/")
	{
		Result += '/';
	}
	Result += B;
	return Result;
}

std::string FPaths::GetCleanFilename(std::string_view Path)
{
	const size_t Slash = Path.find_last_of("/\\");
	return std::string(Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
}

std::string FPaths::GetBaseFilename(std::string_view Path)
{
	std::string Name = GetCleanFilename(Path);
	const size_t Dot = Name.rfind('.');
	// Only the last dot counts, so "a.tar.gz" gives "a.tar". A leading dot belongs to the name, so
	// ".profile" stays whole, and GetExtension returns nothing for it.
	if (Dot != std::string::npos && Dot > 0)
	{
		Name.resize(Dot);
	}
	return Name;
}

std::string FPaths::GetExtension(std::string_view Path, bool bIncludeDot)
{
	const std::string Name = GetCleanFilename(Path);
	const size_t Dot = Name.rfind('.');
	if (Dot == std::string::npos || Dot == 0)
	{
		return {};
	}
	return Name.substr(bIncludeDot ? Dot : Dot + 1);
}

std::string FPaths::GetPath(std::string_view Path)
{
	const size_t Slash = Path.find_last_of("/\\");
	return Slash == std::string_view::npos ? std::string() : std::string(Path.substr(0, Slash));
}

bool FPaths::FileExists(const std::string& Path)
{
	std::error_code Error;
	return std::filesystem::is_regular_file(Path, Error);
}

bool FPaths::DirectoryExists(const std::string& Path)
{
	std::error_code Error;
	return std::filesystem::is_directory(Path, Error);
}

bool FPaths::MakeDirectory(const std::string& Path)
{
	std::error_code Error;
	std::filesystem::create_directories(Path, Error);
	// Judged by the end state, so a directory that already existed counts as success.
	return std::filesystem::is_directory(Path, Error);
}
