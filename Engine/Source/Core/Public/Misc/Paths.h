// Where the project's files are: the repo root (env BW_ROOT, else the first ancestor of the executable's directory
// holding Content/ and Engine/, else the working directory) and path helpers on '/'-separated UTF-8 strings.
// Any thread; the root is found once.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <utility>

struct FPaths
{
	// Every directory returned ends with '/'.
	static std::string ProjectDir();
	static std::string ProjectContentDir(); // ProjectDir() + "Content/"
	static std::string ProjectConfigDir(); // ProjectDir() + "Config/"
	static std::string ProjectSavedDir(); // ProjectDir() + "Saved/"
	static std::string EngineDir(); // ProjectDir() + "Engine/"
	// Override the root (tests, tools); an empty string returns to discovery.
	static void SetProjectDirForTesting(std::string Dir);

	// Joins with exactly one '/' between non-empty parts.
	static std::string Combine(std::string_view A, std::string_view B);
	template <typename... RestTypes>
	static std::string Combine(std::string_view A, std::string_view B, std::string_view C, RestTypes&&... Rest)
	{
		return Combine(Combine(A, B), C, std::forward<RestTypes>(Rest)...);
	}

	// "a/b/c.txt" -> "c.txt"
	static std::string GetCleanFilename(std::string_view Path);
	// "a/b/c.tar.gz" -> "c.tar" (only the last extension removed)
	static std::string GetBaseFilename(std::string_view Path);
	// "a/b/c.txt" -> "txt" ("" when none); with bIncludeDot -> ".txt"
	static std::string GetExtension(std::string_view Path, bool bIncludeDot = false);
	// "a/b/c.txt" -> "a/b"
	static std::string GetPath(std::string_view Path);
	static bool FileExists(const std::string& Path);
	static bool DirectoryExists(const std::string& Path);
	// Creates every missing directory on the way; true when it exists afterwards.
	static bool MakeDirectory(const std::string& Path);
};
