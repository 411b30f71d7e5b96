/*
 * Exercises the config cache against real ini files in a temporary project. The fixture writes the
 * files, points the project root at them and resets the global GConfig, so each test starts from
 * disk content and not from what an earlier one changed. The tests then cover typed reads, name
 * matching, array prefixes, failed reads and in-memory edits. Because GConfig and the project root
 * are process-wide, both are put back afterwards.
 */
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace
{
// Regions traces the array prefixes: two '+' lines give eu, us; the third is dropped as a
// duplicate; '.' adds eu regardless; '-' removes us, leaving eu, eu. Hosts is emptied by '!'
// before b is added. Dangling has no '=' and must not become a key.
constexpr const char* GameIni = R"ini(; the game's settings
[/Script/Bramblewoodvale.NetworkSettings]
ServerUrl="http://127.0.0.1:8080/graphql"
Port = 7777
Timeout=2.5
bUseVoice=True
bVerbose=false
MaxPlayers=12abc
+Regions=eu
+Regions=us
+Regions=eu
.Regions=eu
-Regions=us
+Hosts=a
!Hosts=ClearArray
+Hosts=b
Quoted="say \"hi\""
# another comment
Dangling

[Other Section]
Key=Value=With=Equals
)ini";

class ConfigTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The process id keeps test processes running at the same time out of each other's
		// directory.
		Root = std::filesystem::temp_directory_path() / ("bw-core-config-" + std::to_string(::getpid()));
		std::filesystem::create_directories(Root / "Config");
		ASSERT_TRUE(FFileHelper::SaveStringToFile(GameIni, (Root / "Config" / "DefaultGame.ini").string()));
		// The file starts with a UTF-8 byte order mark, which the parser has to skip or the [Core]
		// header would not be recognised.
		ASSERT_TRUE(FFileHelper::SaveStringToFile("\xEF\xBB\xBF[Core]\nbFlag=1\n", (Root / "Config" / "DefaultEngine.ini").string()));
		FPaths::SetProjectDirForTesting(Root.string());
		// Reset comes after the root change, so that values cached from another root are dropped
		// and later reads find the files written above.
		GConfig->Reset();
	}
	void TearDown() override
	{
		// Drops the cached test values and restores root discovery before the directory is
		// deleted, so neither refers to files that are gone.
		GConfig->Reset();
		FPaths::SetProjectDirForTesting("");
		std::filesystem::remove_all(Root);
	}

	std::filesystem::path Root;
	const char* Section = "/Script/Bramblewoodvale.NetworkSettings";
};

TEST_F(ConfigTest, TypedReadsFromDefaultIni)
{
	std::string Url;
	ASSERT_TRUE(GConfig->GetString(Section, "ServerUrl", Url, GGameIni));
	EXPECT_EQ(Url, "http://127.0.0.1:8080/graphql");
	int32 Port = 0;
	ASSERT_TRUE(GConfig->GetInt(Section, "Port", Port, GGameIni));
	EXPECT_EQ(Port, 7777);
	float Timeout = 0;
	ASSERT_TRUE(GConfig->GetFloat(Section, "Timeout", Timeout, GGameIni));
	EXPECT_FLOAT_EQ(Timeout, 2.5f);
	double TimeoutD = 0;
	ASSERT_TRUE(GConfig->GetDouble(Section, "Timeout", TimeoutD, GGameIni));
	EXPECT_DOUBLE_EQ(TimeoutD, 2.5);
	// Both start as the opposite of the expected value, so a read that reports success without
	// writing would fail.
	bool bVoice = false, bVerbose = true;
	ASSERT_TRUE(GConfig->GetBool(Section, "bUseVoice", bVoice, GGameIni));
	ASSERT_TRUE(GConfig->GetBool(Section, "bVerbose", bVerbose, GGameIni));
	EXPECT_TRUE(bVoice);
	EXPECT_FALSE(bVerbose);
	int32 MaxPlayers = 0;
	ASSERT_TRUE(GConfig->GetInt(Section, "MaxPlayers", MaxPlayers, GGameIni));
	// Integer parsing keeps the leading digits of "12abc" and ignores the rest.
	EXPECT_EQ(MaxPlayers, 12);
	std::string Quoted;
	ASSERT_TRUE(GConfig->GetString(Section, "Quoted", Quoted, GGameIni));
	EXPECT_EQ(Quoted, "say \"hi\"");
	std::string WithEquals;
	ASSERT_TRUE(GConfig->GetString("Other Section", "Key", WithEquals, GGameIni));
	// The line is split at the first '=', and later ones belong to the value.
	EXPECT_EQ(WithEquals, "Value=With=Equals");
	bool bFlag = false;
	ASSERT_TRUE(GConfig->GetBool("Core", "bFlag", bFlag, GEngineIni));
	EXPECT_TRUE(bFlag);
}

TEST_F(ConfigTest, NamesSectionsAndKeysIgnoreCaseAndFileSpelling)
{
	int32 Port = 0;
	// All four spellings must resolve to the same file. Port is cleared on each pass so a value
	// from the previous spelling can't hide a miss.
	for (const char* Name : {"Game", "DefaultGame", "DefaultGame.ini", "Config/DefaultGame.ini"})
	{
		Port = 0;
		EXPECT_TRUE(GConfig->GetInt("/script/bramblewoodvale.networksettings", "PORT", Port, Name)) << Name;
		EXPECT_EQ(Port, 7777);
	}
}

TEST_F(ConfigTest, ArraysFollowThePrefixes)
{
	std::vector<std::string> Regions;
	EXPECT_EQ(GConfig->GetArray(Section, "Regions", Regions, GGameIni), 2);
	EXPECT_EQ(Regions, (std::vector<std::string>{"eu", "eu"}));
	std::vector<std::string> Hosts;
	EXPECT_EQ(GConfig->GetArray(Section, "Hosts", Hosts, GGameIni), 1);
	EXPECT_EQ(Hosts, std::vector<std::string>{"b"});
	// Unlike the scalar getters, GetArray empties its output when the key is missing, so stale
	// entries don't survive.
	std::vector<std::string> Missing = {"stale"};
	EXPECT_EQ(GConfig->GetArray(Section, "Nothing", Missing, GGameIni), 0);
	EXPECT_TRUE(Missing.empty());
}

TEST_F(ConfigTest, MissingValuesLeaveOutputsAlone)
{
	// One string goes through four kinds of failure: missing key, missing section, unknown file
	// and a line without '='. Callers can therefore set a default first and ignore the result.
	std::string Value = "unchanged";
	EXPECT_FALSE(GConfig->GetString(Section, "Nope", Value, GGameIni));
	EXPECT_FALSE(GConfig->GetString("No Section", "Port", Value, GGameIni));
	EXPECT_FALSE(GConfig->GetString(Section, "Port", Value, "NoSuchFile"));
	EXPECT_FALSE(GConfig->GetString(Section, "Dangling", Value, GGameIni));
	EXPECT_EQ(Value, "unchanged");
	int32 Number = -1;
	EXPECT_FALSE(GConfig->GetInt(Section, "Nope", Number, GGameIni));
	EXPECT_EQ(Number, -1);
	EXPECT_TRUE(GConfig->DoesSectionExist("Other Section", GGameIni));
	EXPECT_FALSE(GConfig->DoesSectionExist("Absent", GGameIni));
}

TEST_F(ConfigTest, InMemoryChangesAndLoadFromString)
{
	// Setters replace a value read from disk and create sections that the file lacks.
	GConfig->SetInt(Section, "Port", 9000, GGameIni);
	GConfig->SetBool("New", "bOn", true, GGameIni);
	GConfig->SetArray("New", "List", {"x", "y"}, GGameIni);
	int32 Port = 0;
	ASSERT_TRUE(GConfig->GetInt(Section, "Port", Port, GGameIni));
	EXPECT_EQ(Port, 9000);
	bool bOn = false;
	ASSERT_TRUE(GConfig->GetBool("New", "bOn", bOn, GGameIni));
	EXPECT_TRUE(bOn);
	std::vector<std::string> List;
	EXPECT_EQ(GConfig->GetArray("New", "List", List, GGameIni), 2);

	// The fixture has no input ini, so this text is the source of the section. Registering it as
	// "Input" must match GInputIni, and '+' lines work as in a file.
	GConfig->LoadFromString("Input", "[Bindings]\n+Keys=W\n+Keys=S\n");
	std::vector<std::string> Keys;
	EXPECT_EQ(GConfig->GetArray("Bindings", "Keys", Keys, GInputIni), 2);
	// Loads the standard files again, which is what discards the 9000 set above.
	GConfig->InitializeConfigSystem();
	EXPECT_TRUE(GConfig->DoesSectionExist("Core", GEngineIni));
	// Re-reading from disk drops in-memory changes.
	ASSERT_TRUE(GConfig->GetInt(Section, "Port", Port, GGameIni));
	EXPECT_EQ(Port, 7777);
}
} // namespace
