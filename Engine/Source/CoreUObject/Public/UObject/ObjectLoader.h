// Asset loading by object path. LoadObject<T>(Outer, "/Game/A/B.B") reads Content/A/B.json ("/Engine/A/B.B":
// Content/Engine/A/B.json), makes a T named "B" and hands the file's text to the loader registered for T's class
// (or its nearest parent that has one); the class parses the text itself. For an abstract T, the one concrete
// child class with its own loader is made (none or several: refused). Loaded objects are cached by path while
// they live. A missing file, a refused path or a loader that answers false gives null and a warning. Any thread
// (loads are serialised); loaders may load other assets.
//
//   REGISTER_ASSET_LOADER(UGraphQLQueryDatabase, [](UGraphQLQueryDatabase& Asset, const std::string& Text) -> bool { ... });
#pragma once

#include "UObject/Object.h"

#include <functional>
#include <string>
#include <string_view>

class FObjectLoader
{
public:
	// Text is the whole file (bytes as stored). True when the object was filled.
	using FLoaderFunction = std::function<bool(UObject& Object, const std::string& Text)>;

	static void RegisterLoader(UClass* Class, FLoaderFunction Loader);
	static bool HasLoader(const UClass* Class);

	static UObject* LoadObject(UClass* Class, UObject* Outer, const std::string& ObjectPath);

	// The live cached object of a path, without loading.
	static UObject* FindLoadedObject(const std::string& ObjectPath);

	// "/Game/A/B.B" -> "<content>/A/B.json"; false for paths that are not under /Game or /Engine or that try to
	// leave the content folder ("..", "\", empty segments, control characters).
	static bool ObjectPathToFilename(std::string_view ObjectPath, std::string& OutFilename);

	// Content root override for tests ("" returns to FPaths::ProjectContentDir()); ends up with a trailing '/'.
	static void SetContentDirForTesting(const std::string& Dir);
	static std::string GetContentDir();
	// Drops every cache entry (the objects stay where they are); for tests that rewrite fixture files.
	static void ClearCacheForTesting();
};

template <typename T>
T* LoadObject(UObject* Outer, const std::string& ObjectPath)
{
	return Cast<T>(FObjectLoader::LoadObject(T::StaticClass(), Outer, ObjectPath));
}

inline UObject* StaticLoadObject(UClass* Class, UObject* Outer, const std::string& ObjectPath)
{
	return FObjectLoader::LoadObject(Class, Outer, ObjectPath);
}

namespace BwObjectPrivate
{
template <typename T>
struct TAssetLoaderRegistrar
{
	template <typename FunctionType>
	explicit TAssetLoaderRegistrar(FunctionType&& Function)
	{
		FObjectLoader::RegisterLoader(T::StaticClass(),
			[Loader = std::forward<FunctionType>(Function)](UObject& Object, const std::string& Text) -> bool {
				return Loader(static_cast<T&>(Object), Text);
			});
	}
};
} // namespace BwObjectPrivate

// In one .cpp: the loader of TClass assets, a callable bool(TClass&, const std::string& Text).
#define REGISTER_ASSET_LOADER(TClass, ...) \
	static ::BwObjectPrivate::TAssetLoaderRegistrar<TClass> BW_OBJECT_CONCAT(GBwAssetLoader_, TClass)(__VA_ARGS__)
