/*
 * Checks path lookup, path string handling and whole-file reading and writing. The first test
 * replaces the project directory for the whole process and restores it before it ends. The file
 * test works in its own temporary directory, reuses one target path for text and bytes, and
 * removes the directory last.
 */
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
TEST(Paths, ProjectDirFindsTheRepositoryRoot)
{
	const std::string Root = FPaths::ProjectDir();
	ASSERT_FALSE(Root.empty());
	EXPECT_EQ(Root.back(), '/');
	EXPECT_TRUE(FPaths::DirectoryExists(Root + "Engine"));
	EXPECT_EQ(FPaths::ProjectContentDir(), Root + "Content/");
	EXPECT_EQ(FPaths::ProjectConfigDir(), Root + "Config/");
	EXPECT_EQ(FPaths::EngineDir(), Root + "Engine/");
	// Compared only when the variable is set, in canonical form so that symbolic links make no
	// difference.
	if (const char* Env = std::getenv("BW_ROOT"))
	{
		EXPECT_EQ(std::filesystem::weakly_canonical(Root), std::filesystem::weakly_canonical(Env));
	}

	FPaths::SetProjectDirForTesting("/tmp/elsewhere");
	// The missing trailing slash is added, because the other directories are built by appending to
	// this one.
	EXPECT_EQ(FPaths::ProjectDir(), "/tmp/elsewhere/");
	EXPECT_EQ(FPaths::ProjectContentDir(), "/tmp/elsewhere/Content/");
	// Clears the override; otherwise later tests in this process would still see the replaced
	// directory.
	FPaths::SetProjectDirForTesting("");
	EXPECT_EQ(FPaths::ProjectDir(), Root);
}

TEST(Paths, StringHelpers)
{
	EXPECT_EQ(FPaths::Combine("a", "b"), "a/b");
	EXPECT_EQ(FPaths::Combine("a/", "/b"), "a/b");
	EXPECT_EQ(FPaths::Combine("a", "b", "c.txt"), "a/b/c.txt");
	EXPECT_EQ(FPaths::Combine("", "b"), "b");
	EXPECT_EQ(FPaths::Combine("/", "b"), "/b");
	EXPECT_EQ(FPaths::GetCleanFilename("dir/sub/file.tar.gz"), "file.tar.gz");
	EXPECT_EQ(FPaths::GetBaseFilename("dir/sub/file.tar.gz"), "file.tar");
	EXPECT_EQ(FPaths::GetExtension("dir/file.json"), "json");
	EXPECT_EQ(FPaths::GetExtension("dir/file.json", true), ".json");
	// A dot in a directory name is not an extension, and neither is the leading dot of a hidden
	// file.
	EXPECT_EQ(FPaths::GetExtension("dir.d/file"), "");
	EXPECT_EQ(FPaths::GetExtension(".hidden"), "");
	EXPECT_EQ(FPaths::GetPath("dir/sub/file"), "dir/sub");
	EXPECT_EQ(FPaths::GetPath("file"), "");
}

TEST(FileHelper, SavesAndLoadsWholeFiles)
{
	// The process id keeps runs at the same time out of each other's files.
	const std::string Dir = (std::filesystem::temp_directory_path() / ("bw-core-filehelper-" + std::to_string(::getpid()))).string();
	ASSERT_TRUE(FPaths::MakeDirectory(Dir + "/nested/deeper"));
	const std::string Path = Dir + "/nested/deeper/data.bin";

	// The explicit length carries the text past the embedded zero byte, where a plain C string
	// would end; 27 also takes in the literal's closing zero.
	const std::string Text("line one\r\nline two\n\0binary", 27);
	ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, Path));
	std::string Loaded;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, Path));
	EXPECT_EQ(Loaded, Text);
	std::vector<std::string> Lines;
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, Path));
	ASSERT_EQ(Lines.size(), 3u);
	// The carriage return is dropped along with the line feed.
	EXPECT_EQ(Lines[0], "line one");

	const std::vector<uint8> Bytes = {0, 1, 2, 255};
	ASSERT_TRUE(FFileHelper::SaveArrayToFile(Bytes, Path));
	std::vector<uint8> LoadedBytes;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(LoadedBytes, Path));
	EXPECT_EQ(LoadedBytes, Bytes);
	EXPECT_TRUE(FPaths::FileExists(Path));
	EXPECT_FALSE(FPaths::FileExists(Dir));

	std::string Untouched = "keep";
	EXPECT_FALSE(FFileHelper::LoadFileToString(Untouched, Dir + "/missing"));
	// A failed load leaves the output string as it was.
	EXPECT_EQ(Untouched, "keep");
	// Saving does not create missing parent directories.
	EXPECT_FALSE(FFileHelper::SaveStringToFile("x", Dir + "/no/such/dir/file"));
	// No temporary files are left beside the target.
	int32 Entries = 0;
	for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Dir + "/nested/deeper"))
	{
		++Entries;
	}
	EXPECT_EQ(Entries, 1);
	std::filesystem::remove_all(Dir);
}
} // namespace
