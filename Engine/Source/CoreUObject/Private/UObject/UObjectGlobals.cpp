/*
 * Creates, names, finds and tears down objects that live under an outer object.
 * StaticConstructObject supplies a default outer and passes on to Construct, which retains the
 * outer, picks a free name, runs the class's factory and then lists the new object among the
 * outer's inners. Searches walk the same inner lists, so those lists and the name counters are
 * used under GetObjectListMutex(). The transient package is built on first demand and is the
 * default outer for making and finding objects, until ShutdownUObjectSystem drops it.
 */
#include "UObject/UObjectGlobals.h"

#include "ObjectInternals.h"
#include "UObject/Class.h"
#include "UObject/ObjectControlBlock.h"
#include "UObject/ObjectLoader.h"
#include "UObject/Package.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
struct FTransientPackageState
{
	std::mutex Mutex;
	std::atomic<UPackage*> Package{nullptr}; // written under Mutex
};

FTransientPackageState& GetTransientPackageState()
{
	// Allocated once and never deleted, so code running during static destruction can still use
	// the mutex and pointer.
	static FTransientPackageState* const State = new FTransientPackageState();
	return *State;
}

// Next default-name number per class. Guarded by GetObjectListMutex().
std::unordered_map<const UClass*, uint64>& GetNameCounters()
{
	static auto* const Counters = new std::unordered_map<const UClass*, uint64>();
	return *Counters;
}

// Caller holds GetObjectListMutex().
bool HasInnerNamed(UObject* Outer, const std::string& Name)
{
	// Without an outer there are no siblings to clash with, so a requested name is accepted as it
	// is.
	if (Outer == nullptr)
	{
		return false;
	}
	for (const UObject* Inner : BwObjectPrivate::FObjectInternals::InnersOf(*Outer))
	{
		if (Inner->GetName() == Name)
		{
			return true;
		}
	}
	return false;
}

// Caller holds GetObjectListMutex().
std::string MakeUniqueName(const UClass* Class, UObject* Outer, const std::string& Requested)
{
	if (!Requested.empty() && !HasInnerNamed(Outer, Requested))
	{
		return Requested;
	}
	const std::string Base = Requested.empty() ? Class->GetName() : Requested;
	// The counter belongs to the class, not to the outer or the base name. A class Foo starts with
	// Foo_0, then Foo_1; a taken name Door requested next becomes Door_2.
	uint64& Counter = GetNameCounters()[Class];
	for (;;)
	{
		std::string Candidate = Base + "_" + std::to_string(Counter++);
		if (!HasInnerNamed(Outer, Candidate))
		{
			return Candidate;
		}
	}
}

// Appends in depth-first order, each object before its own inners. The caller holds
// GetObjectListMutex() and passes a non-null Outer.
void CollectInners(UObject* Outer, std::vector<UObject*>& OutObjects, bool bIncludeNested)
{
	for (UObject* Inner : BwObjectPrivate::FObjectInternals::InnersOf(*Outer))
	{
		OutObjects.push_back(Inner);
		if (bIncludeNested)
		{
			CollectInners(Inner, OutObjects, true);
		}
	}
}
} // namespace

namespace BwObjectPrivate
{
UObject* FObjectInternals::Construct(UClass* Class, UObject* Outer, const std::string& Name, EObjectFlags Flags, bool bAllowAbstract)
{
	if (Class == nullptr)
	{
		UE_LOG(LogUObjectGlobals, Error, "NewObject called with a null class");
		return nullptr;
	}
	// With bAllowAbstract a factory is enough, but interfaces are still refused.
	const bool bConstructible = bAllowAbstract ? (Class->HasFactory() && !Class->IsInterface()) : Class->CanCreateInstances();
	if (!bConstructible)
	{
		UE_LOG(LogUObjectGlobals, Error, "NewObject: class %s is abstract, an interface or not constructible", Class->GetName());
		return nullptr;
	}
	if (Outer != nullptr)
	{
		FObjectControlBlock* OuterBlock = Outer->GetControlBlock();
		// The holder and block reference taken here stay with the new object; this function gives
		// them back itself only when the factory returns null.
		if (!OuterBlock->TryRetain())
		{
			UE_LOG(LogUObjectGlobals, Error, "NewObject: outer %s of the new %s is being destroyed", Outer->GetName(), Class->GetName());
			return nullptr;
		}
		OuterBlock->AddBlockRef();
	}

	std::string FinalName;
	{
		std::lock_guard Lock(GetObjectListMutex());
		FinalName = MakeUniqueName(Class, Outer, Name);
	}
	if (!Name.empty() && FinalName != Name)
	{
		UE_LOG(LogUObjectGlobals, Warning, "NewObject: the name %s is already used under %s; the new object is %s", Name,
			Outer ? Outer->GetName() : std::string("(none)"), FinalName);
	}

	// ConstructInstance takes no arguments, so the class, outer, name and flags are left in this
	// record, which must be filled before the call.
	FPendingConstruction& Pending = GetPending();
	Pending.Class = Class;
	Pending.Outer = Outer;
	Pending.Name = std::move(FinalName);
	Pending.Flags = Flags;
	Pending.bActive = true;
	UObject* Object = Class->ConstructInstance();
	Pending.bActive = false;
	if (Object == nullptr)
	{
		if (Outer != nullptr)
		{
			Outer->GetControlBlock()->ReleaseHolder();
			Outer->GetControlBlock()->ReleaseBlockRef();
		}
		return nullptr;
	}

	// Runs before the object is listed under its outer, so searches cannot find it yet.
	Object->PostInitProperties();

	bool bAttached = true;
	if (Outer != nullptr)
	{
		std::lock_guard Lock(GetObjectListMutex());
		// Checked under the lock a destruction takes to list the inner objects, so the object is either listed
		// there (and destroyed with its outer) or refused here.
		if (Outer->GetControlBlock()->IsDestroyed())
		{
			bAttached = false;
		}
		else
		{
			InnersOf(*Outer).push_back(Object);
		}
	}
	if (!bAttached)
	{
		UE_LOG(LogUObjectGlobals, Error, "NewObject: outer %s was destroyed while its new %s was being made", Outer->GetName(),
			Class->GetName());
		// The object was never listed, so the outer's destruction cannot reach it and it must be
		// destroyed here.
		Object->ConditionalBeginDestroy();
		return nullptr;
	}
	return Object;
}

UObject* StaticConstructObject(UClass* Class, UObject* Outer, const std::string& Name, EObjectFlags Flags)
{
	if (Outer == nullptr)
	{
		Outer = GetTransientPackage();
	}
	// Flags that only the object system may set.
	Flags &= ~(RF_ClassDefaultObject | RF_MirroredGarbage | RF_BeginDestroyed | RF_FinishDestroyed);
	return FObjectInternals::Construct(Class, Outer, Name, Flags, /*bAllowAbstract=*/false);
}

UObject* GetClassDefaultObject(const UClass* Class)
{
	return Class != nullptr ? Class->GetDefaultObject(true) : nullptr;
}
} // namespace BwObjectPrivate

UPackage* GetTransientPackage()
{
	FTransientPackageState& State = GetTransientPackageState();
	// The acquire load pairs with the release store below: a thread that sees the pointer also
	// sees the finished package.
	if (UPackage* Existing = State.Package.load(std::memory_order_acquire))
	{
		return Existing;
	}
	std::lock_guard Lock(State.Mutex);
	// Another thread may have built the package while this one waited for the mutex.
	if (UPackage* Existing = State.Package.load(std::memory_order_acquire))
	{
		return Existing;
	}
	// Calls Construct directly, because StaticConstructObject with a null outer would re-enter
	// this function while State.Mutex is held.
	UPackage* Package = static_cast<UPackage*>(BwObjectPrivate::FObjectInternals::Construct(UPackage::StaticClass(), nullptr,
		"/Engine/Transient", RF_Public | RF_Transient, /*bAllowAbstract=*/false));
	State.Package.store(Package, std::memory_order_release);
	return Package;
}

UObject* StaticFindObject(const UClass* Class, UObject* Outer, const std::string& Name)
{
	UObject* Found = nullptr;
	// A name starting with a slash and given without an outer is looked up as a path by the
	// loader; others are compared with direct inners only.
	if (Outer == nullptr && !Name.empty() && Name[0] == '/')
	{
		Found = FObjectLoader::FindLoadedObject(Name);
	}
	else
	{
		UObject* SearchOuter = Outer != nullptr ? Outer : GetTransientPackage();
		std::lock_guard Lock(BwObjectPrivate::GetObjectListMutex());
		for (UObject* Inner : BwObjectPrivate::FObjectInternals::InnersOf(*SearchOuter))
		{
			if (Inner->GetName() == Name)
			{
				Found = Inner;
				break;
			}
		}
	}
	if (Found == nullptr || !IsValid(Found) || (Class != nullptr && !Found->IsA(Class)))
	{
		return nullptr;
	}
	return Found;
}

void GetObjectsWithOuter(const UObject* Outer, std::vector<UObject*>& OutObjects, bool bIncludeNested)
{
	if (Outer == nullptr)
	{
		return;
	}
	std::lock_guard Lock(BwObjectPrivate::GetObjectListMutex());
	CollectInners(const_cast<UObject*>(Outer), OutObjects, bIncludeNested);
}

void ShutdownUObjectSystem()
{
	FTransientPackageState& State = GetTransientPackageState();
	UPackage* Package = nullptr;
	{
		std::lock_guard Lock(State.Mutex);
		// Detached under the lock but destroyed after it, so destruction code that asks for the
		// transient package does not deadlock.
		Package = State.Package.exchange(nullptr, std::memory_order_acq_rel);
	}
	if (Package != nullptr)
	{
		Package->ConditionalBeginDestroy();
	}
	// Must follow ConditionalBeginDestroy, so that the wait covers the package's destruction too.
	ProcessPendingFinishDestroy(/*bWaitForAll=*/true);
	FObjectLoader::ClearCacheForTesting();
}
