// UClass: one registered object class (name without its U/A prefix, C++ name, parent, factory, flags, default
// object), and the registry of all classes: lookup by name and enumeration of the classes deriving from a class.
// Classes register while their library loads (IMPLEMENT_CLASS); every query is thread-safe.
#pragma once

#include "CoreTypes.h"
#include "UObject/Object.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class UClass
{
public:
	UClass(std::string InName, std::string InCppName, UClass* InSuperClass, BwObjectPrivate::FClassFactory InFactory, EClassFlags InFlags,
		BwObjectPrivate::FInterfaceProbe InInterfaceProbe);
	UClass(const UClass&) = delete;
	UClass& operator=(const UClass&) = delete;

	// "Actor" for AActor, "OriginRebasable" for UOriginRebasable.
	const std::string& GetName() const { return Name; }
	// The C++ spelling: "AActor".
	const std::string& GetCppName() const { return CppName; }
	// "A" or "U" (empty when the C++ name had no prefix).
	std::string GetPrefixCPP() const;
	UClass* GetSuperClass() const { return SuperClass; }

	// True for this class itself and for every child of Base.
	bool IsChildOf(const UClass* Base) const;
	template <typename T>
	bool IsChildOf() const
	{
		return IsChildOf(T::StaticClass());
	}

	EClassFlags GetClassFlags() const { return Flags; }
	bool HasAnyClassFlags(EClassFlags InFlags) const { return (uint32(Flags) & uint32(InFlags)) != 0; }
	bool IsInterface() const { return HasAnyClassFlags(CLASS_Interface); }
	// NewObject accepts it: not abstract, not an interface, and constructible.
	bool CanCreateInstances() const { return Factory != nullptr && !HasAnyClassFlags(CLASS_Abstract | CLASS_Interface); }

	// Made at first request (thread-safe), flagged RF_ClassDefaultObject, named "Default__Name", owned by the
	// transient package. Null for interfaces and for classes abstract in C++.
	UObject* GetDefaultObject(bool bCreateIfNeeded = true) const;
	template <typename T>
	T* GetDefaultObject() const
	{
		return Cast<T>(GetDefaultObject());
	}

	// For an interface class: does Object implement it? For an object class: does that class implement
	// InterfaceClass (answered through its default object, so false for classes abstract in C++)?
	bool ImplementsInterface(const UClass* InterfaceClass) const;
	bool IsImplementedBy(const UObject* Object) const;

	// Lookup by "Actor" or by "AActor". Null when unknown.
	static UClass* FindClass(std::string_view ClassName);
	// Every registered class, sorted by name.
	static std::vector<UClass*> GetAllClasses();

	// Internal (the object system).
	bool HasFactory() const { return Factory != nullptr; }
	UObject* ConstructInstance() const { return Factory ? Factory() : nullptr; }
	void ForgetDefaultObject(const UObject* Object) const;

private:
	std::string Name;
	std::string CppName;
	UClass* SuperClass;
	BwObjectPrivate::FClassFactory Factory;
	EClassFlags Flags;
	BwObjectPrivate::FInterfaceProbe InterfaceProbe;

	mutable std::recursive_mutex DefaultObjectMutex;
	mutable std::atomic<UObject*> DefaultObject{nullptr}; // written under DefaultObjectMutex
	mutable bool bCreatingDefaultObject = false; // guarded by DefaultObjectMutex
};

// Every class deriving from Base (Base itself excluded), sorted by name (byte order) so enumeration is the same on
// every run whatever order the libraries registered in. bRecursive false: direct children only. OutClasses is
// replaced, not appended to.
void GetDerivedClasses(const UClass* Base, std::vector<UClass*>& OutClasses, bool bRecursive = true);

// A class pointer that only holds T or a child of T (anything else is stored as null).
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	TSubclassOf(UClass* InClass) : Class(InClass != nullptr && InClass->IsChildOf(T::StaticClass()) ? InClass : nullptr) {}
	template <typename U, typename = std::enable_if_t<std::is_base_of_v<T, U>>>
	TSubclassOf(const TSubclassOf<U>& Other) : Class(Other.Get())
	{
	}

	UClass* Get() const { return Class; }
	operator UClass*() const { return Class; }
	UClass* operator->() const { return Class; }
	UClass& operator*() const { return *Class; }
	explicit operator bool() const { return Class != nullptr; }
	T* GetDefaultObject() const { return Class ? Cast<T>(Class->GetDefaultObject()) : nullptr; }

private:
	UClass* Class = nullptr;
};
