/*
 * Loads objects by path: a path such as "/Game/A/B" leads to a JSON file under the content
 * directory, and a loader function registered for the class fills a new object from its text.
 * LoadObject looks in the cache first, then picks class and loader, reads the file, constructs the
 * object, runs the loader and PostLoad, and caches the result. Loaders, cache and directory
 * override share one recursive mutex, which is held for a whole load, so loads on different
 * threads run one after another.
 */
#include "UObject/ObjectLoader.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "ObjectInternals.h"
#include "UObject/Class.h"
#include "UObject/WeakObjectPtr.h"

#include <exception>
#include <mutex>
#include <unordered_map>

namespace
{
struct FLoaderState
{
	// Recursive: a loader may load the assets it refers to.
	std::recursive_mutex Mutex;
	std::unordered_map<const UClass*, FObjectLoader::FLoaderFunction> Loaders; // guarded by Mutex
	// Keyed by canonical path. The pointers are weak, so the cache does not keep objects alive.
	std::unordered_map<std::string, FWeakObjectPtr> Cache; // guarded by Mutex
	std::string ContentDirOverride; // guarded by Mutex
};

FLoaderState& GetLoaderState()
{
	static FLoaderState* const State = new FLoaderState();
	return *State;
}

struct FParsedObjectPath
{
	std::string RelativeFile; // "A/B" under the content root ("Engine/A/B" for /Engine)
	std::string ObjectName; // "B"
	std::string CanonicalPath; // "/Game/A/B.B"
};

// Refuses segments that could change the directory or name a drive or stream: empty ones, "." and
// "..", and those with a backslash, a colon or a control character.
bool IsSafeSegment(std::string_view Segment)
{
	if (Segment.empty() || Segment == "." || Segment == "..")
	{
		return false;
	}
	for (const char Character : Segment)
	{
		const unsigned char Byte = static_cast<unsigned char>(Character);
		if (Byte < 0x20 || Byte == 0x7F || Character == '\\' || Character == ':')
		{
			return false;
		}
	}
	return true;
}

// "/Game/A/B.B" or "/Game/A/B" (object named after the package); "/Engine/..." the same under Content/Engine.
bool ParseObjectPath(std::string_view Path, FParsedObjectPath& Out)
{
	if (Path.empty() || Path[0] != '/')
	{
		return false;
	}
	const size_t LastSlash = Path.rfind('/');
	// Searched only after the last slash, so a dot in a directory name stays part of the package
	// path. "/Game/A/B.B" splits into "/Game/A/B" and "B".
	const size_t Dot = Path.find('.', LastSlash);
	const std::string_view PackagePath = Path.substr(0, Dot);
	std::string_view ObjectName = Dot == std::string_view::npos ? std::string_view() : Path.substr(Dot + 1);

	std::vector<std::string_view> Segments;
	size_t Start = 1;
	// The <= lets a trailing slash yield an empty last segment, which the check below refuses:
	// "/Game/A/" gives "Game", "A" and "".
	while (Start <= PackagePath.size())
	{
		const size_t End = std::min(PackagePath.find('/', Start), PackagePath.size());
		Segments.push_back(PackagePath.substr(Start, End - Start));
		Start = End + 1;
	}
	if (Segments.size() < 2)
	{
		return false;
	}
	for (const std::string_view Segment : Segments)
	{
		if (!IsSafeSegment(Segment))
		{
			return false;
		}
	}
	if (Segments[0] != "Game" && Segments[0] != "Engine")
	{
		return false;
	}
	// Once there is a dot, a name must follow it and hold no second dot, so "/Game/A/B." and
	// "/Game/A/B.C.D" both fail.
	if (Dot != std::string_view::npos && (!IsSafeSegment(ObjectName) || ObjectName.find('.') != std::string_view::npos))
	{
		return false;
	}
	if (ObjectName.empty())
	{
		ObjectName = Segments.back();
	}

	Out.RelativeFile.clear();
	if (Segments[0] == "Engine")
	{
		Out.RelativeFile = "Engine";
	}
	for (size_t Index = 1; Index < Segments.size(); ++Index)
	{
		if (!Out.RelativeFile.empty())
		{
			Out.RelativeFile += '/';
		}
		Out.RelativeFile += Segments[Index];
	}
	Out.ObjectName = std::string(ObjectName);
	// The short and the long spelling end up the same, so "/Game/A/B" and "/Game/A/B.B" share one
	// cache entry.
	Out.CanonicalPath = std::string(PackagePath) + "." + Out.ObjectName;
	return true;
}

// Caller holds the loader lock.
const FObjectLoader::FLoaderFunction* FindLoaderFor(const UClass* Class)
{
	FLoaderState& State = GetLoaderState();
	// Walks up the super classes, so a class without its own loader uses that of its nearest
	// ancestor.
	for (const UClass* Current = Class; Current != nullptr; Current = Current->GetSuperClass())
	{
		if (auto It = State.Loaders.find(Current); It != State.Loaders.end())
		{
			return &It->second;
		}
	}
	return nullptr;
}

// The class to make for a request of Class: Class itself, or for an abstract one its only concrete child that
// registered a loader. Caller holds the loader lock.
UClass* ResolveConcreteClass(UClass* Class)
{
	if (Class->CanCreateInstances())
	{
		return Class;
	}
	UClass* Found = nullptr;
	for (const auto& [Candidate, Loader] : GetLoaderState().Loaders)
	{
		if (Candidate != Class && Candidate->IsChildOf(Class) && Candidate->CanCreateInstances())
		{
			// A second candidate makes the choice ambiguous. Giving null keeps the result
			// independent of the map's unspecified order.
			if (Found != nullptr)
			{
				return nullptr;
			}
			Found = const_cast<UClass*>(Candidate);
		}
	}
	return Found;
}
} // namespace

void FObjectLoader::RegisterLoader(UClass* Class, FLoaderFunction Loader)
{
	if (Class == nullptr || !Loader)
	{
		return;
	}
	FLoaderState& State = GetLoaderState();
	std::lock_guard Lock(State.Mutex);
	// Registering a class again replaces its earlier loader.
	State.Loaders[Class] = std::move(Loader);
}

bool FObjectLoader::HasLoader(const UClass* Class)
{
	std::lock_guard Lock(GetLoaderState().Mutex);
	return FindLoaderFor(Class) != nullptr;
}

// Only maps the path to a name; whether the file exists is not checked.
bool FObjectLoader::ObjectPathToFilename(std::string_view ObjectPath, std::string& OutFilename)
{
	FParsedObjectPath Parsed;
	if (!ParseObjectPath(ObjectPath, Parsed))
	{
		return false;
	}
	OutFilename = GetContentDir() + Parsed.RelativeFile + ".json";
	return true;
}

void FObjectLoader::SetContentDirForTesting(const std::string& Dir)
{
	FLoaderState& State = GetLoaderState();
	std::lock_guard Lock(State.Mutex);
	State.ContentDirOverride = Dir;
	// File names are appended directly, so the directory has to end in a slash.
	if (!State.ContentDirOverride.empty() && State.ContentDirOverride.back() != '/')
	{
		State.ContentDirOverride += '/';
	}
	// Cached objects came from the previous directory and must not answer for the new one.
	State.Cache.clear();
}

std::string FObjectLoader::GetContentDir()
{
	{
		FLoaderState& State = GetLoaderState();
		std::lock_guard Lock(State.Mutex);
		if (!State.ContentDirOverride.empty())
		{
			return State.ContentDirOverride;
		}
	}
	return FPaths::ProjectContentDir();
}

void FObjectLoader::ClearCacheForTesting()
{
	FLoaderState& State = GetLoaderState();
	std::lock_guard Lock(State.Mutex);
	State.Cache.clear();
}

UObject* FObjectLoader::FindLoadedObject(const std::string& ObjectPath)
{
	FParsedObjectPath Parsed;
	if (!ParseObjectPath(ObjectPath, Parsed))
	{
		return nullptr;
	}
	FLoaderState& State = GetLoaderState();
	std::lock_guard Lock(State.Mutex);
	auto It = State.Cache.find(Parsed.CanonicalPath);
	// An entry whose object is gone gives null here and stays in the map until LoadObject or a
	// cache reset removes it.
	return It != State.Cache.end() ? It->second.Get() : nullptr;
}

UObject* FObjectLoader::LoadObject(UClass* Class, UObject* Outer, const std::string& ObjectPath)
{
	if (Class == nullptr)
	{
		UE_LOG(LogUObjectGlobals, Warning, "LoadObject of '%s' without a class", ObjectPath);
		return nullptr;
	}
	FParsedObjectPath Parsed;
	if (!ParseObjectPath(ObjectPath, Parsed))
	{
		UE_LOG(LogUObjectGlobals, Warning, "Failed to load '%s': not an object path under /Game or /Engine", ObjectPath);
		return nullptr;
	}

	FLoaderState& State = GetLoaderState();
	// Held until the return, also while the loader runs; a nested LoadObject on this thread can
	// lock it again.
	std::lock_guard Lock(State.Mutex);

	auto Cached = State.Cache.find(Parsed.CanonicalPath);
	if (Cached != State.Cache.end())
	{
		if (UObject* Existing = Cached->second.Get())
		{
			// A path stands for one object, so a live one of the wrong class fails the request
			// instead of being loaded a second time.
			if (Existing->IsA(Class))
			{
				return Existing;
			}
			UE_LOG(LogUObjectGlobals, Warning, "Failed to load '%s': it is a %s, not a %s", Parsed.CanonicalPath,
				Existing->GetClass()->GetName(), Class->GetName());
			return nullptr;
		}
		// The object behind this entry is gone, so the entry is dropped and the asset is loaded
		// afresh.
		State.Cache.erase(Cached);
	}

	UClass* Concrete = ResolveConcreteClass(Class);
	// Concrete may be a child of the requested class, so the loader is looked up from there and a
	// more specific one wins.
	const FLoaderFunction* Loader = Concrete ? FindLoaderFor(Concrete) : nullptr;
	if (Loader == nullptr)
	{
		UE_LOG(LogUObjectGlobals, Warning, "Failed to load '%s': no asset loader for class %s", Parsed.CanonicalPath, Class->GetName());
		return nullptr;
	}

	const std::string Filename = GetContentDir() + Parsed.RelativeFile + ".json";
	std::string Text;
	if (!FFileHelper::LoadFileToString(Text, Filename))
	{
		UE_LOG(LogUObjectGlobals, Warning, "Failed to find object '%s %s' (no file %s)", Class->GetName(), Parsed.CanonicalPath, Filename);
		return nullptr;
	}

	UObject* Object = BwObjectPrivate::StaticConstructObject(Concrete, Outer, Parsed.ObjectName, RF_Public | RF_WasLoaded);
	if (Object == nullptr)
	{
		return nullptr;
	}
	bool bLoaded = false;
	// A loader's parser may throw; nothing may leave this module that way.
	try
	{
		// Copied: a loader that registers loaders would otherwise invalidate the reference.
		const FLoaderFunction LoaderCopy = *Loader;
		bLoaded = LoaderCopy(*Object, Text);
	}
	catch (const std::exception& Error)
	{
		UE_LOG(LogUObjectGlobals, Warning, "Asset loader of %s threw: %s", Concrete->GetName(), Error.what());
		bLoaded = false;
	}
	catch (...)
	{
		bLoaded = false;
	}
	if (!bLoaded)
	{
		UE_LOG(LogUObjectGlobals, Warning, "Failed to load '%s': %s is malformed", Parsed.CanonicalPath, Filename);
		// The partly filled object was never cached, so the next request for this path starts over
		// from the file.
		Object->ConditionalBeginDestroy();
		return nullptr;
	}
	Object->PostLoad();
	// Looked up by key again, because nested loads may have changed the map since the search
	// above.
	State.Cache[Parsed.CanonicalPath] = FWeakObjectPtr(Object);
	return Object;
}
