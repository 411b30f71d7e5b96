// The object system's shared state: the global lock over outer/inner lists, the construction hand-over from
// NewObject to UObject's constructor, destruction and freeing. Used by Object.cpp, UObjectGlobals.cpp, Class.cpp.
#pragma once

#include "Logging/LogMacros.h"
#include "UObject/Object.h"

#include <mutex>
#include <string>

DECLARE_LOG_CATEGORY_EXTERN(LogUObjectGlobals, Log, All);

namespace BwObjectPrivate
{
// Guards every object's InnerObjects and the default-name counters. Never held while user code runs.
std::mutex& GetObjectListMutex();

struct FObjectInternals
{
	// What the next UObject constructor on this thread takes over.
	struct FPendingConstruction
	{
		UClass* Class = nullptr;
		UObject* Outer = nullptr;
		std::string Name;
		EObjectFlags Flags = RF_NoFlags;
		bool bActive = false;
	};
	static FPendingConstruction& GetPending();

	static void InitFromPending(UObject& Object);
	static void OnDestructor(UObject& Object);

	// Construction without the user-facing checks: AllowAbstract for default objects; a null Outer only for the
	// transient package itself.
	static UObject* Construct(UClass* Class, UObject* Outer, const std::string& Name, EObjectFlags Flags, bool bAllowAbstract);
	static void Destroy(UObject& Object);
	static void FinishAndFree(UObject& Object);

	static std::vector<UObject*>& InnersOf(UObject& Object) { return Object.InnerObjects; }
	static UObject* OuterOf(const UObject& Object) { return Object.OuterPrivate; }
};
} // namespace BwObjectPrivate
