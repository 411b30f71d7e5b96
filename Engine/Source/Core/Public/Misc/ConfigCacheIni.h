// Config files: Config/Default<Name>.ini under the project directory, read into sections of key = value(s), with
// typed getters on GConfig. Files are named by their short name ("Game" for DefaultGame.ini; GGameIni
// holds it) and load on first use or through InitializeConfigSystem. Any thread (one lock).
#pragma once

#include "CoreTypes.h"
#include "Containers/OrderedMap.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One section: each key holds one value, or several for arrays (+Key= lines).
class FConfigSection
{
public:
	// Last value of Key, or null.
	const std::string* Find(std::string_view Key) const;
	// Every value of Key in order (empty when absent).
	std::vector<std::string> FindAll(std::string_view Key) const;
	void Set(std::string_view Key, std::string Value);
	// '+': add unless present; '.': add even if present; '-': remove that value; '!': clear the key.
	void AddUnique(std::string_view Key, std::string Value);
	void Add(std::string_view Key, std::string Value);
	void RemoveValue(std::string_view Key, std::string_view Value);
	void Clear(std::string_view Key);
	std::vector<std::string> GetKeys() const { return Values.GetKeys(); }
	int32 Num() const { return Values.Num(); }

private:
	TCaseInsensitiveOrderedMap<std::vector<std::string>> Values;
};

// One ini file. Lines: "[Section]", "Key=Value", "+Key=Value", ".Key=Value", "-Key=Value", "!Key=ClearArray";
// ';' or '#' starts a comment line. A value in double quotes loses the quotes (\" and \\ unescaped).
class FConfigFile
{
public:
	bool Read(const std::string& Filename);
	// Merges the text into what is already loaded (later lines win).
	void ProcessInputFileContents(std::string_view Contents);
	const FConfigSection* FindSection(std::string_view Section) const;
	FConfigSection& FindOrAddSection(std::string_view Section);
	std::vector<std::string> GetSectionNames() const { return Sections.GetKeys(); }
	void Empty() { Sections.Empty(); }

private:
	TCaseInsensitiveOrderedMap<FConfigSection> Sections;
};

class FConfigCacheIni
{
public:
	static FConfigCacheIni& Get();

	// Loads every Config/Default*.ini of the project (names from the files: DefaultGame.ini -> "Game").
	void InitializeConfigSystem();
	// Loads (or reloads) Filename under the given short name; false when it cannot be read.
	bool LoadFile(std::string_view Name, const std::string& Filename);
	// Replaces the named file's contents with Text (tests, generated settings).
	void LoadFromString(std::string_view Name, std::string_view Text);
	// Forgets every loaded file; the next read loads from disk again.
	void Reset();

	// Filename is a short name ("Game"), "DefaultGame", "DefaultGame.ini" or a path ending in one of those.
	// Every getter returns false and leaves Value alone when the section, key or file is missing.
	bool GetString(std::string_view Section, std::string_view Key, std::string& Value, std::string_view Filename);
	bool GetText(std::string_view Section, std::string_view Key, std::string& Value, std::string_view Filename)
	{
		return GetString(Section, Key, Value, Filename);
	}
	bool GetBool(std::string_view Section, std::string_view Key, bool& Value, std::string_view Filename);
	bool GetInt(std::string_view Section, std::string_view Key, int32& Value, std::string_view Filename);
	bool GetInt64(std::string_view Section, std::string_view Key, int64& Value, std::string_view Filename);
	bool GetFloat(std::string_view Section, std::string_view Key, float& Value, std::string_view Filename);
	bool GetDouble(std::string_view Section, std::string_view Key, double& Value, std::string_view Filename);
	// Every value of Key (plain and +Key lines); returns how many.
	int32 GetArray(std::string_view Section, std::string_view Key, std::vector<std::string>& Value, std::string_view Filename);
	bool DoesSectionExist(std::string_view Section, std::string_view Filename);
	std::vector<std::string> GetSectionNames(std::string_view Filename);
	std::vector<std::string> GetKeys(std::string_view Section, std::string_view Filename);

	// In memory only; nothing is written back to disk.
	void SetString(std::string_view Section, std::string_view Key, std::string_view Value, std::string_view Filename);
	void SetBool(std::string_view Section, std::string_view Key, bool Value, std::string_view Filename);
	void SetInt(std::string_view Section, std::string_view Key, int32 Value, std::string_view Filename);
	void SetFloat(std::string_view Section, std::string_view Key, float Value, std::string_view Filename);
	void SetDouble(std::string_view Section, std::string_view Key, double Value, std::string_view Filename);
	void SetArray(std::string_view Section, std::string_view Key, const std::vector<std::string>& Value, std::string_view Filename);

	// "DefaultGame.ini", "Config/DefaultGame.ini", "Game" -> "Game".
	static std::string NormalizeName(std::string_view Filename);

private:
	FConfigFile& FileLocked(const std::string& Name);
	const std::string* FindLocked(std::string_view Section, std::string_view Key, std::string_view Filename);

	std::mutex Mutex;
	TCaseInsensitiveOrderedMap<FConfigFile> Files; // guarded by Mutex
};

// The globals the game code reads. GConfig always points at FConfigCacheIni::Get().
extern FConfigCacheIni* GConfig;
extern const std::string GEngineIni;
extern const std::string GGameIni;
extern const std::string GInputIni;
extern const std::string GGameUserSettingsIni;
