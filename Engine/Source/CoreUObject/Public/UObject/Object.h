// UObject: the base of every engine and game object. An object has a class, an outer that owns it, a name unique
// among its outer's inner objects and flags. Ownership: NewObject<T>(Outer) returns a raw pointer owned by Outer
// (objects made with no outer belong to the transient package); destroying an object destroys its inner objects.
// Create and destroy on the game thread (or one owning thread); IsValid, weak and strong pointers work from any.
//
// Destruction (ConditionalBeginDestroy):
//   1. the object is marked garbage at once: IsValid() is false, weak pointers stop resolving, Pin() fails;
//   2. it leaves its outer, BeginDestroy() runs, then its inner objects are destroyed the same way (newest first);
//   3. FinishDestroy() runs and the memory is freed as soon as nothing holds the object any more: no pin or strong
//      pointer (TStrongObjectPtr) and no live inner object (an inner object keeps its outer's memory, so GetOuter()
//      stays usable for an object's whole life). When the last holder lets go on another thread, step 3 runs on
//      that thread: keep thread-bound clean-up in BeginDestroy, which always runs on the destroying thread.
//   An object whose IsReadyForFinishDestroy() answers false waits in a list that ProcessPendingFinishDestroy()
//   (called by the engine loop once a frame and at exit) retries.
#pragma once

#include "CoreTypes.h"
#include "UObject/ObjectMacros.h"

#include <atomic>
#include <string>
#include <vector>

class FArchive;
class UWorld;

namespace BwObjectPrivate
{
struct FObjectControlBlock;
struct FObjectInternals;
} // namespace BwObjectPrivate

class UObject
{
public:
	using ThisClass = UObject;
	using Super = UObject;
	static UClass* StaticClass();
	virtual UClass* GetStaticClassOfThis() const { return UObject::StaticClass(); }

	UObject();
	virtual ~UObject();
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	// Class, outer, name.
	UClass* GetClass() const;
	UObject* GetOuter() const { return OuterPrivate; }
	// The nearest outer (not this object) that is a T, or null.
	template <typename T>
	T* GetTypedOuter() const
	{
		return static_cast<T*>(GetTypedOuter(T::StaticClass()));
	}
	UObject* GetTypedOuter(const UClass* Target) const;
	// True when Outer is this object's outer or an outer of its outer.
	bool IsIn(const UObject* Outer) const;
	const std::string& GetName() const { return NamePrivate; }
	const std::string& GetFName() const { return NamePrivate; }
	// "Outer.Inner.Name" from the outermost object down (the transient package included).
	std::string GetPathName() const;
	// "ClassName PathName", for log lines.
	std::string GetFullName() const;

	bool IsA(const UClass* SomeBase) const;
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	// UX is a U-interface class (see UObject/Interface.h): true when this object's C++ class derives from IX.
	template <typename UInterfaceClass>
	bool Implements() const
	{
		return dynamic_cast<const typename UInterfaceClass::NativeInterfaceType*>(this) != nullptr;
	}
	bool ImplementsInterface(const UClass* InterfaceClass) const;

	// Flags. Thread-safe reads and updates.
	EObjectFlags GetFlags() const { return EObjectFlags(FlagsPrivate.load(std::memory_order_acquire)); }
	bool HasAnyFlags(EObjectFlags Flags) const { return (uint32(GetFlags()) & uint32(Flags)) != 0; }
	bool HasAllFlags(EObjectFlags Flags) const { return (uint32(GetFlags()) & uint32(Flags)) == uint32(Flags); }
	void SetFlags(EObjectFlags Flags);
	void ClearFlags(EObjectFlags Flags);
	// Class default object or archetype.
	bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject); }

	// IsValid() false from now on; the object stays in memory until it is destroyed (its owner decides when).
	void MarkAsGarbage();
	bool IsGarbage() const { return HasAnyFlags(RF_MirroredGarbage); }
	// Destroys the object now (see the header comment). A second call while the object is still in memory (from
	// its own hooks, or while it is pinned) does nothing.
	void ConditionalBeginDestroy();
	bool IsBeingDestroyed() const { return HasAnyFlags(RF_BeginDestroyed); }

	// Subobject made in a constructor: NewObject<T>(this, Name) with RF_DefaultSubObject.
	template <typename T>
	T* CreateDefaultSubobject(const std::string& Name);

	// Hooks for subclasses; call Super:: first (BeginDestroy, PostInitProperties, PostLoad) or last (FinishDestroy).
	// After construction by NewObject, before the object joins its outer's list.
	virtual void PostInitProperties() {}
	// After LoadObject's asset loader filled the object.
	virtual void PostLoad() {}
	virtual void BeginDestroy() {}
	virtual bool IsReadyForFinishDestroy() { return true; }
	virtual void FinishDestroy() {}
	virtual void Serialize(FArchive& Ar) {}
	// Null by default; the world and the objects that live in one answer with it (the outer chain is asked).
	virtual UWorld* GetWorld() const;

	// Internal: the shared block weak and strong pointers point at. Never null for a live object.
	BwObjectPrivate::FObjectControlBlock* GetControlBlock() const { return ControlBlock; }

private:
	friend struct BwObjectPrivate::FObjectInternals;

	BwObjectPrivate::FObjectControlBlock* ControlBlock = nullptr;
	UClass* ClassPrivate = nullptr;
	UObject* OuterPrivate = nullptr;
	std::string NamePrivate;
	std::atomic<uint32> FlagsPrivate{RF_NoFlags};
	// Made by NewObject (or as a default object), so the object system frees it; false for objects constructed
	// directly, which their creator deletes.
	bool bOwnedByObjectSystem = false;
	// Newest last. Guarded by the object system's global lock (Private/ObjectInternals).
	std::vector<UObject*> InnerObjects;
};

// False for null, for objects marked as garbage and for objects being destroyed. Any thread (the pointer must
// still point at memory that is alive: hold a pin or a strong pointer off the owning thread).
inline bool IsValid(const UObject* Object)
{
	return Object != nullptr && !Object->HasAnyFlags(RF_MirroredGarbage | RF_BeginDestroyed);
}

#include "UObject/UObjectGlobals.h"
#include "Templates/Casts.h"

template <typename T>
T* UObject::CreateDefaultSubobject(const std::string& Name)
{
	return NewObject<T>(this, Name, RF_DefaultSubObject);
}
