/*
 * Run-time class objects: registers them, answers questions about inheritance and interfaces, and
 * creates a class's default object on first demand. RegisterClass enters classes into a
 * process-wide registry, which lookups by name and listings read under its mutex. The default
 * object is published through an atomic pointer, so finding an existing one takes no lock; the
 * pointer is cleared again when that object is destroyed.
 */
#include "UObject/Class.h"

#include "ObjectInternals.h"
#include "UObject/Interface.h"
#include "UObject/Package.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

IMPLEMENT_CLASS(UPackage);
BW_IMPLEMENT_CLASS_IMPL(UInterface, CLASS_Interface | CLASS_Abstract, nullptr);

namespace
{
struct FClassRegistry
{
	std::mutex Mutex;
	std::vector<UClass*> Classes; // registration order; guarded by Mutex
	std::unordered_map<std::string, UClass*> ByName; // first class of each name; guarded by Mutex
};

FClassRegistry& GetClassRegistry()
{
	// Never destroyed: classes are asked about until the very end of the process.
	static FClassRegistry* const Registry = new FClassRegistry();
	return *Registry;
}

// The display name drops the C++ prefix: "AActor" -> "Actor", "UUDPSubsystem" -> "UDPSubsystem".
bool HasTypePrefix(std::string_view CppName)
{
	// The second letter must be a capital too, so "Actor" keeps its A while "AActor" loses one.
	return CppName.size() >= 2 && (CppName[0] == 'U' || CppName[0] == 'A') && CppName[1] >= 'A' && CppName[1] <= 'Z';
}

void SortByName(std::vector<UClass*>& Classes)
{
	// Stable, so classes that share a name stay in registration order.
	std::stable_sort(Classes.begin(), Classes.end(), [](const UClass* A, const UClass* B) { return A->GetName() < B->GetName(); });
}
} // namespace

namespace BwObjectPrivate
{
UClass* RegisterClass(const char* CppName, UClass* SuperClass, FClassFactory Factory, EClassFlags Flags, FInterfaceProbe InterfaceProbe)
{
	const std::string_view Cpp(CppName);
	std::string Name(HasTypePrefix(Cpp) ? Cpp.substr(1) : Cpp);
	// Classes live as long as the process.
	UClass* Class = new UClass(Name, std::string(Cpp), SuperClass, Factory, Flags, InterfaceProbe);
	FClassRegistry& Registry = GetClassRegistry();
	bool bDuplicate = false;
	{
		std::lock_guard Lock(Registry.Mutex);
		// A duplicate still joins this list, so GetAllClasses reports both classes, while emplace
		// leaves the name with the first.
		Registry.Classes.push_back(Class);
		bDuplicate = !Registry.ByName.emplace(Name, Class).second;
	}
	if (bDuplicate)
	{
		UE_LOG(LogUObjectGlobals, Error, "Two classes are registered as %s; lookups by name find the first", Name);
	}
	return Class;
}
} // namespace BwObjectPrivate

UClass::UClass(std::string InName, std::string InCppName, UClass* InSuperClass, BwObjectPrivate::FClassFactory InFactory,
	EClassFlags InFlags, BwObjectPrivate::FInterfaceProbe InInterfaceProbe)
	: Name(std::move(InName)), CppName(std::move(InCppName)), SuperClass(InSuperClass), Factory(InFactory), Flags(InFlags),
	  InterfaceProbe(InInterfaceProbe)
{
}

std::string UClass::GetPrefixCPP() const
{
	return HasTypePrefix(CppName) ? CppName.substr(0, 1) : std::string();
}

bool UClass::IsChildOf(const UClass* Base) const
{
	if (Base == nullptr)
	{
		return false;
	}
	// The walk starts at this class, so a class counts as a child of itself.
	for (const UClass* Current = this; Current != nullptr; Current = Current->SuperClass)
	{
		if (Current == Base)
		{
			return true;
		}
	}
	return false;
}

UObject* UClass::GetDefaultObject(bool bCreateIfNeeded) const
{
	if (UObject* Existing = DefaultObject.load(std::memory_order_acquire))
	{
		return Existing;
	}
	if (!bCreateIfNeeded || Factory == nullptr || IsInterface())
	{
		return nullptr;
	}
	std::lock_guard Lock(DefaultObjectMutex);
	// Looked at again under the lock, because another thread may have created the object since the
	// first check.
	if (UObject* Existing = DefaultObject.load(std::memory_order_acquire))
	{
		return Existing;
	}
	// A constructor asking for its own class's default object gets null instead of recursing.
	if (bCreatingDefaultObject)
	{
		return nullptr;
	}
	bCreatingDefaultObject = true;
	// Abstract classes are let through here: they cannot be instantiated normally but may have a
	// default object.
	UObject* Created = BwObjectPrivate::FObjectInternals::Construct(const_cast<UClass*>(this), GetTransientPackage(), "Default__" + Name,
		RF_ClassDefaultObject | RF_Public, /*bAllowAbstract=*/true);
	bCreatingDefaultObject = false;
	// The release pairs with the acquire loads above, so a thread that sees the pointer also sees
	// the finished object. If construction gave null, the slot stays empty and a later call tries
	// again.
	DefaultObject.store(Created, std::memory_order_release);
	return Created;
}

void UClass::ForgetDefaultObject(const UObject* Object) const
{
	std::lock_guard Lock(DefaultObjectMutex);
	UObject* Expected = const_cast<UObject*>(Object);
	// Clears the slot only if it still holds this very object; otherwise nothing changes.
	DefaultObject.compare_exchange_strong(Expected, nullptr, std::memory_order_acq_rel);
}

bool UClass::IsImplementedBy(const UObject* Object) const
{
	return Object != nullptr && InterfaceProbe != nullptr && InterfaceProbe(Object);
}

bool UClass::ImplementsInterface(const UClass* InterfaceClass) const
{
	if (InterfaceClass == nullptr || !InterfaceClass->IsInterface())
	{
		return false;
	}
	// An interface has no default object to probe, so its ancestry decides.
	if (IsInterface())
	{
		return IsChildOf(InterfaceClass);
	}
	// A class is probed through its default object, which this call creates if needed; a class
	// that has none reports false.
	return InterfaceClass->IsImplementedBy(GetDefaultObject(true));
}

UClass* UClass::FindClass(std::string_view ClassName)
{
	FClassRegistry& Registry = GetClassRegistry();
	std::lock_guard Lock(Registry.Mutex);
	if (auto It = Registry.ByName.find(std::string(ClassName)); It != Registry.ByName.end())
	{
		return It->second;
	}
	// Second try, with the C++ name: "AActor" finds Actor, but "UActor" does not, because the full
	// C++ name has to match as well.
	if (HasTypePrefix(ClassName))
	{
		if (auto It = Registry.ByName.find(std::string(ClassName.substr(1)));
			It != Registry.ByName.end() && It->second->GetCppName() == ClassName)
		{
			return It->second;
		}
	}
	return nullptr;
}

std::vector<UClass*> UClass::GetAllClasses()
{
	std::vector<UClass*> Result;
	{
		FClassRegistry& Registry = GetClassRegistry();
		std::lock_guard Lock(Registry.Mutex);
		// Copied under the lock, so that sorting and the caller's loop run without it.
		Result = Registry.Classes;
	}
	SortByName(Result);
	return Result;
}

void GetDerivedClasses(const UClass* Base, std::vector<UClass*>& OutClasses, bool bRecursive)
{
	OutClasses.clear();
	if (Base == nullptr)
	{
		return;
	}
	// The result is sorted by name because GetAllClasses is, and Base itself is left out.
	for (UClass* Class : UClass::GetAllClasses())
	{
		if (Class == Base)
		{
			continue;
		}
		if (bRecursive ? Class->IsChildOf(Base) : Class->GetSuperClass() == Base)
		{
			OutClasses.push_back(Class);
		}
	}
}
