// Cast<T>(Obj): null-safe downcast between object classes (checked through the class registry) and to or from
// interface classes (a dynamic_cast). CastChecked aborts on failure. Any thread; never throws.
#pragma once

#include "UObject/ObjectMacros.h"
#include "Misc/AssertionMacros.h"

#include <type_traits>

class UObject;

namespace BwObjectPrivate
{
bool IsObjectA(const UObject* Object, const UClass* Class);

template <typename T>
constexpr bool IsObjectType = std::is_base_of_v<UObject, std::remove_cv_t<T>>;

// Cast<UFoo>(const UObject*) gives const UFoo*, as the source's constness carries over.
template <typename From, typename To>
using TCopyConst = std::conditional_t<std::is_const_v<From>, const std::remove_cv_t<To>, To>;
} // namespace BwObjectPrivate

template <typename To, typename From>
BwObjectPrivate::TCopyConst<From, To>* Cast(From* Src)
{
	using ResultType = BwObjectPrivate::TCopyConst<From, To>;
	if (Src == nullptr)
	{
		return nullptr;
	}
	if constexpr (BwObjectPrivate::IsObjectType<To> && BwObjectPrivate::IsObjectType<From>)
	{
		if constexpr (std::is_base_of_v<std::remove_cv_t<To>, std::remove_cv_t<From>>)
		{
			return static_cast<ResultType*>(Src);
		}
		else
		{
			return BwObjectPrivate::IsObjectA(Src, std::remove_cv_t<To>::StaticClass()) ? static_cast<ResultType*>(Src) : nullptr;
		}
	}
	else
	{
		// Interfaces are plain C++ classes mixed into object classes: only RTTI knows.
		return dynamic_cast<ResultType*>(Src);
	}
}

template <typename To, typename From>
BwObjectPrivate::TCopyConst<From, To>* CastChecked(From* Src)
{
	auto* Result = Cast<To>(Src);
	checkf(Result != nullptr, "CastChecked failed (null object or wrong type)");
	return Result;
}

// True only when the object's class is exactly To's class (no children).
template <typename To, typename From>
BwObjectPrivate::TCopyConst<From, To>* ExactCast(From* Src)
{
	using ResultType = BwObjectPrivate::TCopyConst<From, To>;
	return (Src != nullptr && Src->GetClass() == std::remove_cv_t<To>::StaticClass()) ? static_cast<ResultType*>(Src) : nullptr;
}
