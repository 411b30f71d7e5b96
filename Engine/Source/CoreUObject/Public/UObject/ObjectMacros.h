// Object and class flags plus the two macros every object class uses: GENERATED_CLASS(UThis, USuper) in the class
// body and IMPLEMENT_CLASS(UThis) / IMPLEMENT_ABSTRACT_CLASS(UThis) in exactly one .cpp, which registers the class
// (name without its U/A prefix, parent, factory, abstract flag) while the library loads. Header only.
#pragma once

#include "CoreTypes.h"

#include <type_traits>

class UClass;
class UObject;

enum EObjectFlags : uint32
{
	RF_NoFlags = 0,
	RF_Public = 1u << 0,
	RF_Standalone = 1u << 1,
	RF_Transient = 1u << 2,
	RF_ClassDefaultObject = 1u << 3,
	RF_ArchetypeObject = 1u << 4,
	RF_DefaultSubObject = 1u << 5,
	// Made by LoadObject from an asset file.
	RF_WasLoaded = 1u << 6,
	// Marked with MarkAsGarbage (or being destroyed): IsValid is false and weak pointers no longer resolve.
	RF_MirroredGarbage = 1u << 7,
	RF_BeginDestroyed = 1u << 8,
	RF_FinishDestroyed = 1u << 9,
};

constexpr EObjectFlags operator|(EObjectFlags A, EObjectFlags B)
{
	return EObjectFlags(uint32(A) | uint32(B));
}
constexpr EObjectFlags operator&(EObjectFlags A, EObjectFlags B)
{
	return EObjectFlags(uint32(A) & uint32(B));
}
constexpr EObjectFlags operator~(EObjectFlags A)
{
	return EObjectFlags(~uint32(A));
}
constexpr EObjectFlags& operator|=(EObjectFlags& A, EObjectFlags B)
{
	return A = A | B;
}
constexpr EObjectFlags& operator&=(EObjectFlags& A, EObjectFlags B)
{
	return A = A & B;
}

enum EClassFlags : uint32
{
	CLASS_None = 0,
	// NewObject refuses the class; it may still have a default object when it is not abstract in C++.
	CLASS_Abstract = 1u << 0,
	// A U-interface class (UInterface and its children); never instantiated.
	CLASS_Interface = 1u << 1,
};

constexpr EClassFlags operator|(EClassFlags A, EClassFlags B)
{
	return EClassFlags(uint32(A) | uint32(B));
}
constexpr EClassFlags operator&(EClassFlags A, EClassFlags B)
{
	return EClassFlags(uint32(A) & uint32(B));
}

namespace BwObjectPrivate
{
using FClassFactory = UObject* (*)();
// Tests whether an object implements the interface of a U-interface class (a dynamic_cast to its I-class).
using FInterfaceProbe = bool (*)(const UObject*);

// Creates the UClass and adds it to the registry. SuperClass is null only for UObject itself.
UClass* RegisterClass(const char* CppName, UClass* SuperClass, FClassFactory Factory, EClassFlags Flags, FInterfaceProbe InterfaceProbe);

template <typename T>
UClass* SuperStaticClass()
{
	if constexpr (std::is_same_v<T, typename T::Super>)
	{
		return nullptr;
	}
	else
	{
		return T::Super::StaticClass();
	}
}

// The factory of T, or null when T is abstract in C++. Construct is a captureless generic lambda written inside
// T::StaticClass(), so its body may use a protected constructor; it is only instantiated for concrete classes.
template <typename T, typename ConstructType>
FClassFactory SelectFactory(ConstructType)
{
	if constexpr (std::is_abstract_v<T>)
	{
		return nullptr;
	}
	else
	{
		return []() -> UObject* { return ConstructType{}(static_cast<T*>(nullptr)); };
	}
}

// Makes sure a class is registered when its library loads, not at its first StaticClass() call, so class
// enumeration sees every class that is linked in.
struct FClassAutoRegister
{
	explicit FClassAutoRegister(UClass* (*StaticClassFn)()) { StaticClassFn(); }
};
} // namespace BwObjectPrivate

#define BW_OBJECT_CONCAT_INNER(A, B) A##B
#define BW_OBJECT_CONCAT(A, B) BW_OBJECT_CONCAT_INNER(A, B)

// In the body of every UObject-derived class. Leaves the access at private, as a class body starts.
#define GENERATED_CLASS(TClass, TSuperClass) \
public: \
	using ThisClass = TClass; \
	using Super = TSuperClass; \
	static UClass* StaticClass(); \
	/* The class of the most derived object, for objects not made by NewObject (then GetClass() falls back). */ \
	UClass* GetStaticClassOfThis() const override \
	{ \
		return TClass::StaticClass(); \
	} \
\
private:

// In exactly one .cpp per class. The factory lambda lives inside StaticClass() so it may use a protected constructor.
#define BW_IMPLEMENT_CLASS_IMPL(TClass, ExtraFlags, Probe) \
	UClass* TClass::StaticClass() \
	{ \
		static UClass* const Registered = ::BwObjectPrivate::RegisterClass(#TClass, ::BwObjectPrivate::SuperStaticClass<TClass>(), \
			::BwObjectPrivate::SelectFactory<TClass>([](auto* Tag) -> UObject* { return new std::remove_pointer_t<decltype(Tag)>(); }), \
			ExtraFlags, Probe); \
		return Registered; \
	} \
	static ::BwObjectPrivate::FClassAutoRegister BW_OBJECT_CONCAT(GBwClassAutoRegister_, TClass)(&TClass::StaticClass)

#define IMPLEMENT_CLASS(TClass) BW_IMPLEMENT_CLASS_IMPL(TClass, CLASS_None, nullptr)
#define IMPLEMENT_ABSTRACT_CLASS(TClass) BW_IMPLEMENT_CLASS_IMPL(TClass, CLASS_Abstract, nullptr)
