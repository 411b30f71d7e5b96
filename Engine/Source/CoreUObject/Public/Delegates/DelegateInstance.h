// What a delegate binds: the callable plus what it depends on (a UObject checked through a weak pointer and pinned
// for the call, a std::shared_ptr's weak side, or nothing), and the identity used by RemoveAll / RemoveDynamic.
// Internal to TDelegate and TMulticastDelegate; bindings are immutable once made, so any thread may call them.
#pragma once

#include "CoreTypes.h"
#include "UObject/WeakObjectPtr.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Names one binding of a delegate. A default handle is invalid; each Add* returns a new, unique one.
class FDelegateHandle
{
public:
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	FDelegateHandle() = default;
	explicit FDelegateHandle(EGenerateNewHandleType) : ID(GenerateNewID()) {}

	bool IsValid() const { return ID != 0; }
	void Reset() { ID = 0; }
	uint64 GetID() const { return ID; }

	friend bool operator==(const FDelegateHandle& A, const FDelegateHandle& B) = default;

private:
	static uint64 GenerateNewID();

	uint64 ID = 0;
};

template <>
struct std::hash<FDelegateHandle>
{
	size_t operator()(const FDelegateHandle& Handle) const { return std::hash<uint64>()(Handle.GetID()); }
};

namespace BwDelegatePrivate
{
enum class EBindingKind : uint8
{
	Lambda,
	Static,
	Raw,
	UObject,
	WeakLambda,
	SP,
	// AddDynamic / BindDynamic: a UObject member, unique per (object, member) in a multicast delegate.
	Dynamic,
};

// Bytes of a member function pointer, so bindings of one object to different members can be told apart.
struct FMemberKey
{
	unsigned char Bytes[2 * sizeof(void*)] = {};
	bool bSet = false;

	template <typename MemberFunctionType>
	static FMemberKey Make(MemberFunctionType Function)
	{
		static_assert(std::is_member_function_pointer_v<MemberFunctionType>);
		static_assert(sizeof(MemberFunctionType) <= sizeof(Bytes), "unexpected member function pointer size");
		FMemberKey Key;
		std::memcpy(Key.Bytes, &Function, sizeof(MemberFunctionType));
		Key.bSet = true;
		return Key;
	}
	friend bool operator==(const FMemberKey& A, const FMemberKey& B)
	{
		return A.bSet == B.bSet && std::memcmp(A.Bytes, B.Bytes, sizeof(A.Bytes)) == 0;
	}
};

template <typename FunctionType>
struct TBinding;

template <typename RetType, typename... ParamTypes>
struct TBinding<RetType(ParamTypes...)>
{
	std::function<RetType(ParamTypes...)> Function;
	EBindingKind Kind = EBindingKind::Lambda;
	FWeakObjectPtr Object;
	std::weak_ptr<const void> SharedObject;
	// Identity for RemoveAll / IsBoundToObject (the user object's address as given).
	const void* UserObject = nullptr;
	FMemberKey Member;
	FDelegateHandle Handle{FDelegateHandle::GenerateNewHandle};
	// Set when the binding is removed, so a broadcast already under way skips it.
	mutable std::atomic<bool> bRemoved{false};

	TBinding() = default;
	TBinding(const TBinding& Other)
		: Function(Other.Function), Kind(Other.Kind), Object(Other.Object), SharedObject(Other.SharedObject), UserObject(Other.UserObject),
		  Member(Other.Member), Handle(Other.Handle), bRemoved(Other.bRemoved.load())
	{
	}
	TBinding& operator=(const TBinding&) = delete;

	bool DependsOnObject() const
	{
		return Kind == EBindingKind::UObject || Kind == EBindingKind::WeakLambda || Kind == EBindingKind::Dynamic;
	}

	// False once the object it calls into is gone (for bindings without one: always true).
	bool IsTargetAlive() const
	{
		if (DependsOnObject())
		{
			return Object.IsValid();
		}
		if (Kind == EBindingKind::SP)
		{
			return !SharedObject.expired();
		}
		return true;
	}

	bool IsSameMember(const void* InUserObject, const FMemberKey& InMember) const
	{
		return UserObject == InUserObject && Member == InMember;
	}

	// Runs Body() while the target is held (the UObject pinned, the shared object locked); false, without running
	// it, when the target is gone.
	template <typename BodyType>
	bool CallWithTargetHeld(BodyType&& Body) const
	{
		if (DependsOnObject())
		{
			TStrongObjectPtr<UObject> Pinned = Object.Pin();
			if (!Pinned)
			{
				return false;
			}
			Body();
			return true;
		}
		if (Kind == EBindingKind::SP)
		{
			std::shared_ptr<const void> Locked = SharedObject.lock();
			if (!Locked)
			{
				return false;
			}
			Body();
			return true;
		}
		Body();
		return true;
	}
};

template <typename FunctionType>
using TBindingPtr = std::shared_ptr<const TBinding<FunctionType>>;

template <typename RetType, typename... ParamTypes>
struct TBindingFactory
{
	using FBinding = TBinding<RetType(ParamTypes...)>;

	template <typename FunctorType>
	static std::shared_ptr<FBinding> Lambda(FunctorType&& Functor)
	{
		auto Binding = std::make_shared<FBinding>();
		Binding->Function = std::forward<FunctorType>(Functor);
		return Binding;
	}

	template <typename FunctionPtrType, typename... VarTypes>
	static std::shared_ptr<FBinding> Static(FunctionPtrType Function, VarTypes... Vars)
	{
		static_assert(std::is_pointer_v<FunctionPtrType> && std::is_function_v<std::remove_pointer_t<FunctionPtrType>>,
			"bind a plain function pointer");
		auto Binding = std::make_shared<FBinding>();
		Binding->Kind = EBindingKind::Static;
		Binding->Function = [Function, Vars...](ParamTypes... Params) -> RetType {
			return std::invoke(Function, std::forward<ParamTypes>(Params)..., Vars...);
		};
		return Binding;
	}

	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	static std::shared_ptr<FBinding> Member(EBindingKind Kind, UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		static_assert(std::is_member_function_pointer_v<MemberFunctionType>, "bind a member function pointer");
		auto Binding = std::make_shared<FBinding>();
		Binding->Kind = Kind;
		Binding->UserObject = static_cast<const void*>(Object);
		Binding->Member = FMemberKey::Make(Function);
		Binding->Function = [Object, Function, Vars...](ParamTypes... Params) -> RetType {
			return std::invoke(Function, Object, std::forward<ParamTypes>(Params)..., Vars...);
		};
		if constexpr (std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>)
		{
			Binding->Object = FWeakObjectPtr(static_cast<const UObject*>(Object));
		}
		return Binding;
	}

	template <typename UserClass, typename FunctorType>
	static std::shared_ptr<FBinding> WeakLambda(UserClass* Object, FunctorType&& Functor)
	{
		static_assert(std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>, "weak lambdas depend on a UObject");
		auto Binding = std::make_shared<FBinding>();
		Binding->Kind = EBindingKind::WeakLambda;
		Binding->UserObject = static_cast<const void*>(Object);
		Binding->Object = FWeakObjectPtr(static_cast<const UObject*>(Object));
		Binding->Function = std::forward<FunctorType>(Functor);
		return Binding;
	}

	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	static std::shared_ptr<FBinding> Shared(const std::shared_ptr<UserClass>& Object, MemberFunctionType Function, VarTypes... Vars)
	{
		static_assert(std::is_member_function_pointer_v<MemberFunctionType>, "bind a member function pointer");
		auto Binding = std::make_shared<FBinding>();
		Binding->Kind = EBindingKind::SP;
		UserClass* Raw = Object.get();
		Binding->UserObject = static_cast<const void*>(Raw);
		Binding->Member = FMemberKey::Make(Function);
		Binding->SharedObject = std::shared_ptr<const void>(Object, static_cast<const void*>(Raw));
		// The raw pointer is only used while SharedObject is locked.
		Binding->Function = [Raw, Function, Vars...](ParamTypes... Params) -> RetType {
			return std::invoke(Function, Raw, std::forward<ParamTypes>(Params)..., Vars...);
		};
		return Binding;
	}
};
} // namespace BwDelegatePrivate
