// Object creation and lookup: NewObject, GetDefault, FindObject, the transient package and the object system's
// shut-down. Included by UObject/Object.h. NewObject and shut-down on the owning (game) thread; lookups from any.
#pragma once

#include "CoreTypes.h"
#include "UObject/ObjectMacros.h"

#include <string>
#include <vector>

class UObject;
class UClass;
class UPackage;

namespace BwObjectPrivate
{
// Null (with an error logged) when the class is abstract, an interface or has no factory, or when Outer is being
// destroyed. An empty Name gives "ClassName_N"; a name already used under Outer gets a "_N" suffix (and a warning).
UObject* StaticConstructObject(UClass* Class, UObject* Outer, const std::string& Name, EObjectFlags Flags);
UObject* GetClassDefaultObject(const UClass* Class);
bool IsChildOfClass(const UClass* Class, const UClass* Base);
} // namespace BwObjectPrivate

// The root every object made with no outer belongs to. It lives until ShutdownUObjectSystem.
UPackage* GetTransientPackage();

// Makes an object of T (or of Class, which must be T or a child of it). Outer null means the transient package.
template <typename T>
T* NewObject(UObject* Outer = nullptr, const std::string& Name = std::string(), EObjectFlags Flags = RF_NoFlags)
{
	return static_cast<T*>(BwObjectPrivate::StaticConstructObject(T::StaticClass(), Outer, Name, Flags));
}

template <typename T>
T* NewObject(UObject* Outer, UClass* Class, const std::string& Name = std::string(), EObjectFlags Flags = RF_NoFlags)
{
	if (Class == nullptr || !BwObjectPrivate::IsChildOfClass(Class, T::StaticClass()))
	{
		return nullptr;
	}
	return static_cast<T*>(BwObjectPrivate::StaticConstructObject(Class, Outer, Name, Flags));
}

// The class default object, made at first use. Null for classes that are abstract in C++ (no factory).
template <typename T>
const T* GetDefault()
{
	return static_cast<const T*>(BwObjectPrivate::GetClassDefaultObject(T::StaticClass()));
}

template <typename T>
T* GetMutableDefault()
{
	return static_cast<T*>(BwObjectPrivate::GetClassDefaultObject(T::StaticClass()));
}

// The live inner object of Outer called Name (Outer null: the transient package), or, for a Name starting with
// '/', the live loaded asset of that object path. Null when absent or not a T.
UObject* StaticFindObject(const UClass* Class, UObject* Outer, const std::string& Name);

template <typename T>
T* FindObject(UObject* Outer, const std::string& Name)
{
	return static_cast<T*>(StaticFindObject(T::StaticClass(), Outer, Name));
}

// Live (not destroyed) inner objects of Outer, oldest first; with bIncludeNested their inner objects follow each.
void GetObjectsWithOuter(const UObject* Outer, std::vector<UObject*>& OutObjects, bool bIncludeNested = true);

// Retries FinishDestroy for objects whose IsReadyForFinishDestroy() said no; with bWaitForAll it keeps retrying
// (yielding) until none is left. Returns how many are still waiting.
int32 ProcessPendingFinishDestroy(bool bWaitForAll = false);

// Destroys the transient package with every object under it (class default objects and loaded assets included)
// and waits for pending FinishDestroy calls. The engine loop calls it at exit; without it, objects that remain
// are left to the process's end (their destructors would run after other libraries' statics are gone).
// The transient package is made afresh if something asks for it afterwards.
void ShutdownUObjectSystem();

// Number of objects alive in memory (made and not yet freed); for tests and leak checks.
int32 GetNumLiveObjects();
