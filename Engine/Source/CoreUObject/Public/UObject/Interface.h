// Interfaces in two classes, as the game code declares them: UX (a registered U-interface class, for Implements<UX>()
// and class queries) names IX (a plain C++ class with the virtual functions, which implementers derive from). The
// Execute_ helpers call a function on any object and do nothing (returning a default value) for null or for objects
// that do not implement the interface. Any thread the called function allows.
//
//   // Header:
//   class IOriginRebasable;
//   class UOriginRebasable : public UInterface
//   {
//       GENERATED_UINTERFACE_BODY(UOriginRebasable, IOriginRebasable)
//   };
//   class IOriginRebasable
//   {
//       GENERATED_IINTERFACE_BODY(UOriginRebasable, IOriginRebasable)
//   public:
//       virtual FVector GetActorOriginalLocation_Implementation() const { return FVector::ZeroVector; }
//       INTERFACE_EXECUTE(GetActorOriginalLocation)   // static Execute_GetActorOriginalLocation(const UObject*, ...)
//   };
//   // One .cpp:
//   IMPLEMENT_INTERFACE(UOriginRebasable);
//
//   class ANPC_Manager : public AActor, public IOriginRebasable { ... };
//   Obj->Implements<UOriginRebasable>(); Cast<IOriginRebasable>(Obj); IOriginRebasable::Execute_GetActorOriginalLocation(Obj);
#pragma once

#include "UObject/Object.h"

#include <type_traits>
#include <utility>

class UInterface : public UObject
{
	GENERATED_CLASS(UInterface, UObject)
};

namespace BwObjectPrivate
{
template <typename UInterfaceClass>
bool InterfaceProbe(const UObject* Object)
{
	return dynamic_cast<const typename UInterfaceClass::NativeInterfaceType*>(Object) != nullptr;
}

// Calls Function on Object's IFace side; a default-constructed result for null or non-implementing objects.
template <typename IFace, typename FunctionType, typename... ArgTypes>
auto ExecuteInterfaceCall(const UObject* Object, FunctionType Function, ArgTypes&&... Args)
	-> std::invoke_result_t<FunctionType, IFace*, ArgTypes&&...>
{
	using ResultType = std::invoke_result_t<FunctionType, IFace*, ArgTypes&&...>;
	// Execute_ functions take the object as const, as the game code calls them; the call itself may change it.
	IFace* Target = Object ? dynamic_cast<IFace*>(const_cast<UObject*>(Object)) : nullptr;
	if (Target == nullptr)
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			return;
		}
		else
		{
			return ResultType{};
		}
	}
	return (Target->*Function)(std::forward<ArgTypes>(Args)...);
}
} // namespace BwObjectPrivate

// In the U-interface class body.
#define GENERATED_UINTERFACE_BODY(UClassName, IClassName) \
	GENERATED_CLASS(UClassName, UInterface) \
public: \
	using NativeInterfaceType = IClassName; \
\
private:

// In the I-class body.
#define GENERATED_IINTERFACE_BODY(UClassName, IClassName) \
public: \
	using ThisInterface = IClassName; \
	using UClassType = UClassName; \
	virtual ~IClassName() = default; \
\
private:

// static Execute_Func(const UObject*, Args...) calling the virtual Func_Implementation.
#define INTERFACE_EXECUTE(FuncName) \
	template <typename... ArgTypes> \
	static auto Execute_##FuncName(const UObject* Object, ArgTypes&&... Args) \
	{ \
		return ::BwObjectPrivate::ExecuteInterfaceCall<ThisInterface>(Object, &ThisInterface::FuncName##_Implementation, \
			std::forward<ArgTypes>(Args)...); \
	}

// static Execute_Func(const UObject*, Args...) calling the virtual Func itself (interfaces without _Implementation).
#define INTERFACE_EXECUTE_NATIVE(FuncName) \
	template <typename... ArgTypes> \
	static auto Execute_##FuncName(const UObject* Object, ArgTypes&&... Args) \
	{ \
		return ::BwObjectPrivate::ExecuteInterfaceCall<ThisInterface>(Object, &ThisInterface::FuncName, std::forward<ArgTypes>(Args)...); \
	}

// In exactly one .cpp per U-interface class.
#define IMPLEMENT_INTERFACE(UClassName) \
	BW_IMPLEMENT_CLASS_IMPL(UClassName, CLASS_Interface | CLASS_Abstract, &::BwObjectPrivate::InterfaceProbe<UClassName>)
