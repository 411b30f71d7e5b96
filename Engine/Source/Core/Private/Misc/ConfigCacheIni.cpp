/*
 * Parses ini text into sections of keyed value lists and serves typed reads and writes from one
 * cache shared by the process. A lookup takes the mutex, normalizes the file name and goes through
 * FileLocked, which loads the project's default file when a name is first used. Line prefixes
 * decide whether a value replaces, joins or leaves the list of its key. Scalar getters convert
 * what GetString returns, and the setters change the cached copy in memory without writing to
 * disk.
 */
#include "Misc/ConfigCacheIni.h"

#include "Logging/LogMacros.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtils.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log, All);

// Get creates the instance on its first call, so this pointer is valid whichever static
// initializer asks for the cache first.
FConfigCacheIni* GConfig = &FConfigCacheIni::Get();
// These short names have the form that NormalizeName produces, so "DefaultEngine.ini" and "Engine"
// reach the same cache entry.
const std::string GEngineIni = "Engine";
const std::string GGameIni = "Game";
const std::string GInputIni = "Input";
const std::string GGameUserSettingsIni = "GameUserSettings";

namespace
{
std::string Unquote(std::string_view Value)
{
	// Quotes are removed only as a pair. The length test keeps a lone quote from counting as both
	// ends.
	if (Value.size() < 2 || Value.front() != '"' || Value.back() != '"')
	{
		return std::string(Value);
	}
	Value = Value.substr(1, Value.size() - 2);
	std::string Result;
	Result.reserve(Value.size());
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		if (Value[Index] == '\\' && Index + 1 < Value.size() && (Value[Index + 1] == '"' || Value[Index + 1] == '\\'))
		{
			++Index;
		}
		Result += Value[Index];
	}
	return Result;
}
} // namespace

const std::string* FConfigSection::Find(std::string_view Key) const
{
	const std::vector<std::string>* Found = Values.Find(std::string(Key));
	// The last value wins when a key holds several. A cleared key has an empty list and reads as
	// absent.
	return (Found && !Found->empty()) ? &Found->back() : nullptr;
}

std::vector<std::string> FConfigSection::FindAll(std::string_view Key) const
{
	return Values.FindRef(std::string(Key));
}

void FConfigSection::Set(std::string_view Key, std::string Value)
{
	// The new list of one element takes the place of everything gathered for the key so far.
	Values.Add(std::string(Key), std::vector<std::string>{std::move(Value)});
}

void FConfigSection::AddUnique(std::string_view Key, std::string Value)
{
	std::vector<std::string>& List = Values.FindOrAdd(std::string(Key));
	// The comparison is exact, so values that differ in case are both kept.
	if (std::find(List.begin(), List.end(), Value) == List.end())
	{
		List.push_back(std::move(Value));
	}
}

void FConfigSection::Add(std::string_view Key, std::string Value)
{
	Values.FindOrAdd(std::string(Key)).push_back(std::move(Value));
}

void FConfigSection::RemoveValue(std::string_view Key, std::string_view Value)
{
	if (std::vector<std::string>* List = Values.Find(std::string(Key)))
	{
		// All equal values go, not just the first. The key itself stays, even with an empty list.
		std::erase(*List, std::string(Value));
	}
}

void FConfigSection::Clear(std::string_view Key)
{
	// An empty list is stored instead of removing the key, so the key remains but yields no value.
	Values.Add(std::string(Key), {});
}

bool FConfigFile::Read(const std::string& Filename)
{
	std::string Contents;
	if (!FFileHelper::LoadFileToString(Contents, Filename))
	{
		return false;
	}
	ProcessInputFileContents(Contents);
	return true;
}

// Existing sections are not emptied first, so a second text is layered over what the object
// already holds.
void FConfigFile::ProcessInputFileContents(std::string_view Contents)
{
	// A UTF-8 byte order mark would otherwise become part of the first section name.
	if (Contents.starts_with("\xEF\xBB\xBF"))
	{
		Contents.remove_prefix(3);
	}
	// Stays null until the first section header; key lines before it are skipped.
	FConfigSection* Current = nullptr;
	size_t Start = 0;
	while (Start < Contents.size())
	{
		size_t End = Contents.find('\n', Start);
		if (End == std::string_view::npos)
		{
			End = Contents.size();
		}
		const std::string_view Line = FStringUtils::TrimStartAndEnd(Contents.substr(Start, End - Start));
		// After a last line without a newline this lands one past the end, which ends the loop.
		Start = End + 1;
		if (Line.empty() || Line.front() == ';' || Line.front() == '#')
		{
			continue;
		}
		if (Line.front() == '[' && Line.back() == ']')
		{
			// A repeated header returns to the same section and continues it.
			Current = &FindOrAddSection(Line.substr(1, Line.size() - 2));
			continue;
		}
		// The first '=' splits the line, so "A=b=c" gives the value "b=c".
		const size_t Equals = Line.find('=');
		if (!Current || Equals == std::string_view::npos)
		{
			continue;
		}
		std::string_view Key = FStringUtils::TrimEnd(Line.substr(0, Equals));
		std::string Value = Unquote(FStringUtils::TrimStart(Line.substr(Equals + 1)));
		// A line such as "=x" has no first key character; the zero leads it to the empty key test
		// below.
		const char Op = Key.empty() ? '\0' : Key.front();
		if (Op == '+' || Op == '.' || Op == '-' || Op == '!')
		{
			Key.remove_prefix(1);
		}
		if (Key.empty())
		{
			continue;
		}
		// Starting with P=a, the lines +P=b, +P=b, .P=b and -P=a leave b, b: '+' skips the
		// duplicate, '.' allows it and '-' takes out a. A '!' line ignores its value but still
		// needs an '=' to get this far.
		switch (Op)
		{
		case '+': Current->AddUnique(Key, std::move(Value)); break;
		case '.': Current->Add(Key, std::move(Value)); break;
		case '-': Current->RemoveValue(Key, Value); break;
		case '!': Current->Clear(Key); break;
		default: Current->Set(Key, std::move(Value)); break;
		}
	}
}

const FConfigSection* FConfigFile::FindSection(std::string_view Section) const
{
	return Sections.Find(std::string(Section));
}

FConfigSection& FConfigFile::FindOrAddSection(std::string_view Section)
{
	return Sections.FindOrAdd(std::string(Section));
}

FConfigCacheIni& FConfigCacheIni::Get()
{
	// Never destroyed: static objects of other libraries may read config while the process exits.
	static FConfigCacheIni* Instance = new FConfigCacheIni();
	return *Instance;
}

// Reduces a path or file name to its cache key: "Config/DefaultEngine.ini" becomes "Engine". The
// extension and prefix are matched without regard to case, while the rest keeps its case.
std::string FConfigCacheIni::NormalizeName(std::string_view Filename)
{
	std::string Name = FPaths::GetCleanFilename(Filename);
	if (FStringUtils::EndsWithIgnoreCase(Name, ".ini"))
	{
		Name.resize(Name.size() - 4);
	}
	// The length test keeps a file called just "Default" from ending up with an empty name.
	if (FStringUtils::StartsWithIgnoreCase(Name, "Default") && Name.size() > 7)
	{
		Name.erase(0, 7);
	}
	return Name;
}

void FConfigCacheIni::InitializeConfigSystem()
{
	const std::string Dir = FPaths::ProjectConfigDir();
	std::error_code Error;
	std::vector<std::filesystem::path> Found;
	// With the error code overload a missing directory gives an empty loop instead of an
	// exception.
	for (const auto& Entry : std::filesystem::directory_iterator(Dir, Error))
	{
		const std::string FileName = Entry.path().filename().string();
		if (Entry.is_regular_file(Error) && FileName.starts_with("Default") && FStringUtils::EndsWithIgnoreCase(FileName, ".ini"))
		{
			Found.push_back(Entry.path());
		}
	}
	// Directory order is unspecified. Sorting makes the load order repeatable, which matters when
	// two files normalize to the same name and the later one replaces the earlier.
	std::sort(Found.begin(), Found.end());
	for (const std::filesystem::path& Path : Found)
	{
		LoadFile(NormalizeName(Path.filename().string()), Path.string());
	}
}

bool FConfigCacheIni::LoadFile(std::string_view Name, const std::string& Filename)
{
	// Reading and parsing happen before the lock is taken, so other threads are not held up by the
	// disk. A failed read leaves the cached file as it was.
	FConfigFile File;
	if (!File.Read(Filename))
	{
		UE_LOG(LogConfig, Warning, "Cannot read config file %s", Filename);
		return false;
	}
	std::unique_lock Lock(Mutex);
	// The whole cached file is replaced, including values set in memory since it was loaded.
	Files.Add(NormalizeName(Name), std::move(File));
	return true;
}

void FConfigCacheIni::LoadFromString(std::string_view Name, std::string_view Text)
{
	FConfigFile File;
	File.ProcessInputFileContents(Text);
	std::unique_lock Lock(Mutex);
	Files.Add(NormalizeName(Name), std::move(File));
}

// Values set in memory are lost. The next access to a name finds no entry and reads its default
// file again.
void FConfigCacheIni::Reset()
{
	std::unique_lock Lock(Mutex);
	Files.Empty();
}

// The caller must hold Mutex and pass a normalized name. The reference points into the cache, so
// it must not be used after the lock is released.
FConfigFile& FConfigCacheIni::FileLocked(const std::string& Name)
{
	if (FConfigFile* Existing = Files.Find(Name))
	{
		return *Existing;
	}
	// First use of this name: read Config/Default<Name>.ini if there is one; remember an empty file otherwise so
	// the disk is asked only once.
	FConfigFile File;
	const std::string Path = FPaths::ProjectConfigDir() + "Default" + Name + ".ini";
	if (FPaths::FileExists(Path))
	{
		File.Read(Path);
	}
	return Files.Add(Name, std::move(File));
}

// The result points into the cache, so callers copy the text before they unlock.
const std::string* FConfigCacheIni::FindLocked(std::string_view Section, std::string_view Key, std::string_view Filename)
{
	const FConfigSection* Found = FileLocked(NormalizeName(Filename)).FindSection(Section);
	return Found ? Found->Find(Key) : nullptr;
}

// One plain lock: the first read of a file name loads it, and config reads are rare and short.
bool FConfigCacheIni::GetString(std::string_view Section, std::string_view Key, std::string& Value, std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	const std::string* Found = FindLocked(Section, Key, Filename);
	if (!Found)
	{
		return false;
	}
	// On failure Value is left alone, so a caller can put its default there beforehand.
	Value = *Found;
	return true;
}

bool FConfigCacheIni::GetBool(std::string_view Section, std::string_view Key, bool& Value, std::string_view Filename)
{
	std::string Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	// A true return means that the key was found; it says nothing about how well its text suited
	// the conversion. The numeric getters below work the same way.
	Value = FStringUtils::ToBool(Text);
	return true;
}

bool FConfigCacheIni::GetInt(std::string_view Section, std::string_view Key, int32& Value, std::string_view Filename)
{
	std::string Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FStringUtils::Atoi(Text);
	return true;
}

bool FConfigCacheIni::GetInt64(std::string_view Section, std::string_view Key, int64& Value, std::string_view Filename)
{
	std::string Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FStringUtils::Atoi64(Text);
	return true;
}

bool FConfigCacheIni::GetFloat(std::string_view Section, std::string_view Key, float& Value, std::string_view Filename)
{
	std::string Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FStringUtils::Atof(Text);
	return true;
}

bool FConfigCacheIni::GetDouble(std::string_view Section, std::string_view Key, double& Value, std::string_view Filename)
{
	std::string Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FStringUtils::Atod(Text);
	return true;
}

int32 FConfigCacheIni::GetArray(std::string_view Section, std::string_view Key, std::vector<std::string>& Value, std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	const FConfigSection* Found = FileLocked(NormalizeName(Filename)).FindSection(Section);
	// Unlike the scalar getters, this overwrites Value even when nothing is found, leaving it
	// empty.
	Value = Found ? Found->FindAll(Key) : std::vector<std::string>();
	return static_cast<int32>(Value.size());
}

bool FConfigCacheIni::DoesSectionExist(std::string_view Section, std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	// Even this query may load the file and add a cache entry for its name.
	return FileLocked(NormalizeName(Filename)).FindSection(Section) != nullptr;
}

std::vector<std::string> FConfigCacheIni::GetSectionNames(std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	return FileLocked(NormalizeName(Filename)).GetSectionNames();
}

std::vector<std::string> FConfigCacheIni::GetKeys(std::string_view Section, std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	const FConfigSection* Found = FileLocked(NormalizeName(Filename)).FindSection(Section);
	return Found ? Found->GetKeys() : std::vector<std::string>();
}

void FConfigCacheIni::SetString(std::string_view Section, std::string_view Key, std::string_view Value, std::string_view Filename)
{
	std::unique_lock Lock(Mutex);
	// A missing section is created here, whereas the getters leave the section list as it is.
	FileLocked(NormalizeName(Filename)).FindOrAddSection(Section).Set(Key, std::string(Value));
}

void FConfigCacheIni::SetBool(std::string_view Section, std::string_view Key, bool Value, std::string_view Filename)
{
	// SetString takes the lock itself, so none is held here.
	SetString(Section, Key, Value ? "True" : "False", Filename);
}

void FConfigCacheIni::SetInt(std::string_view Section, std::string_view Key, int32 Value, std::string_view Filename)
{
	SetString(Section, Key, std::to_string(Value), Filename);
}

void FConfigCacheIni::SetFloat(std::string_view Section, std::string_view Key, float Value, std::string_view Filename)
{
	SetString(Section, Key, FStringUtils::SanitizeFloat(Value), Filename);
}

void FConfigCacheIni::SetDouble(std::string_view Section, std::string_view Key, double Value, std::string_view Filename)
{
	SetString(Section, Key, FStringUtils::SanitizeFloat(Value), Filename);
}

void FConfigCacheIni::SetArray(std::string_view Section, std::string_view Key, const std::vector<std::string>& Value,
	std::string_view Filename)
{
	// One lock spans the clearing and the refilling, so a reader gets the old list or the new one
	// and not a part of it.
	std::unique_lock Lock(Mutex);
	FConfigSection& Target = FileLocked(NormalizeName(Filename)).FindOrAddSection(Section);
	// Clearing first means an empty array leaves the key without values. Add then keeps order and
	// duplicates, which AddUnique would drop.
	Target.Clear(Key);
	for (const std::string& Item : Value)
	{
		Target.Add(Key, Item);
	}
}
