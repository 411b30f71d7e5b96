// Delegates under the names the game code uses: single-cast TDelegate<R(Args...)>, multicast
// TMulticastDelegate<void(Args...)> (Delegates/MulticastDelegate.h) and the DECLARE_*DELEGATE* macros for zero to nine
// parameters.
//
// Bindings: lambdas, plain functions, raw objects (the caller keeps them alive), UObjects (checked through a weak
// pointer and pinned during the call, so a destroyed object's binding is skipped), std::shared_ptr objects (weak),
// weak lambdas (a lambda skipped once its UObject is gone) and the dynamic kind (a UObject member, unique per
// object and member). Extra payload values after the member are passed after the call's own arguments.
//
// Threads: binding, unbinding and executing are each safe from any thread (a short lock guards the binding; it is
// never held while a callback runs). A callback may rebind, clear or destroy the delegate that is calling it.
#pragma once

#include "CoreTypes.h"
#include "Delegates/DelegateInstance.h"
#include "Misc/AssertionMacros.h"

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Only the function-type form below has a body, so TDelegate<void(int)> works while TDelegate<int>
// stays an incomplete type.
template <typename FunctionType>
class TDelegate;

template <typename FunctionType>
class TMulticastDelegate;

// Holds one shared pointer to a binding that is not edited after it is made; rebinding swaps the
// pointer. Copies of a delegate share the binding, including its handle and the captures of a
// mutable lambda. Each delegate has its own mutex, which cannot be copied, so the copy and move
// operations are written out by hand.
template <typename RetType, typename... ParamTypes>
class TDelegate<RetType(ParamTypes...)>
{
	using FFactory = BwDelegatePrivate::TBindingFactory<RetType, ParamTypes...>;
	using FBinding = BwDelegatePrivate::TBinding<RetType(ParamTypes...)>;
	using FBindingPtr = std::shared_ptr<const FBinding>;
	using EKind = BwDelegatePrivate::EBindingKind;

public:
	using FuncType = RetType(ParamTypes...);

	TDelegate() = default;
	// Implicit, so nullptr can be assigned or returned where a delegate is expected and gives an
	// unbound one.
	TDelegate(std::nullptr_t) {}
	TDelegate(const TDelegate& Other) : Binding(Other.GetBinding()) {}
	// Leaves Other unbound. The mutex stays behind; only the binding moves.
	TDelegate(TDelegate&& Other) noexcept : Binding(Other.TakeBinding()) {}
	TDelegate& operator=(const TDelegate& Other)
	{
		if (this != &Other)
		{
			// GetBinding releases Other's lock before SetBinding takes this one. The two are never
			// held together, so A = B on one thread and B = A on another cannot deadlock.
			SetBinding(Other.GetBinding());
		}
		return *this;
	}
	TDelegate& operator=(TDelegate&& Other) noexcept
	{
		// Without this test a self-move would leave the delegate unbound between taking the
		// binding out and putting it back, and another thread could see that.
		if (this != &Other)
		{
			SetBinding(Other.TakeBinding());
		}
		return *this;
	}

	// Factories.
	template <typename FunctorType>
	[[nodiscard]] static TDelegate CreateLambda(FunctorType&& Functor)
	{
		// A lambda binding records no user object and no weak pointer, so IsBound stays true
		// whatever happens to things it captured by pointer or reference. IsBoundToObject is false
		// for it.
		return TDelegate(FFactory::Lambda(std::forward<FunctorType>(Functor)));
	}
	// Payload values are copied into the binding and follow the call's own arguments:
	// CreateStatic(&Log, 7) run with Execute(3) calls Log(3, 7). They are passed as const values
	// on every call, so the function cannot take them by non-const reference.
	template <typename FunctionPtrType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateStatic(FunctionPtrType Function, VarTypes... Vars)
	{
		return TDelegate(FFactory::Static(Function, std::move(Vars)...));
	}
	// The binding's kind decides whether liveness is checked, not the class of Object. Even a
	// UObject bound this way is called without being pinned, so the caller must unbind before the
	// object goes away.
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateRaw(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		return TDelegate(FFactory::Member(EKind::Raw, Object, Function, std::move(Vars)...));
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateUObject(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		// The factory fills the weak pointer only for UObject classes. Without this check another
		// class would compile here, but its binding would depend on a weak pointer that was never
		// set.
		static_assert(std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>, "CreateUObject needs a UObject");
		return TDelegate(FFactory::Member(EKind::UObject, Object, Function, std::move(Vars)...));
	}
	// Object only decides whether the functor may run, and is pinned meanwhile. It is not passed
	// to the functor, which must capture it if it needs it.
	template <typename UserClass, typename FunctorType>
	[[nodiscard]] static TDelegate CreateWeakLambda(UserClass* Object, FunctorType&& Functor)
	{
		return TDelegate(FFactory::WeakLambda(Object, std::forward<FunctorType>(Functor)));
	}
	// Only a weak reference is stored, so the delegate does not extend the object's life. The call
	// locks it first and is skipped once the last outside owner is gone.
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const std::shared_ptr<UserClass>& Object, MemberFunctionType Function, VarTypes... Vars)
	{
		return TDelegate(FFactory::Shared(Object, Function, std::move(Vars)...));
	}
	// Takes no payload, because the identity of a dynamic binding is just the object and the
	// member. In a single-cast delegate it otherwise runs like CreateUObject, with the same
	// pinning.
	template <typename UserClass, typename MemberFunctionType>
	[[nodiscard]] static TDelegate CreateDynamic(UserClass* Object, MemberFunctionType Function)
	{
		static_assert(std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>, "dynamic delegates bind UObjects");
		return TDelegate(FFactory::Member(EKind::Dynamic, Object, Function));
	}

	// Binding replaces whatever was bound.
	template <typename FunctorType>
	void BindLambda(FunctorType&& Functor)
	{
		*this = CreateLambda(std::forward<FunctorType>(Functor));
	}
	// The new binding is complete before it is swapped in, so other threads see either the old or
	// the new one, and an exception while building it leaves the old one in place. The other Bind
	// functions work the same way.
	template <typename FunctionPtrType, typename... VarTypes>
	void BindStatic(FunctionPtrType Function, VarTypes... Vars)
	{
		*this = CreateStatic(Function, std::move(Vars)...);
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	void BindRaw(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		*this = CreateRaw(Object, Function, std::move(Vars)...);
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	void BindUObject(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		*this = CreateUObject(Object, Function, std::move(Vars)...);
	}
	template <typename UserClass, typename FunctorType>
	void BindWeakLambda(UserClass* Object, FunctorType&& Functor)
	{
		*this = CreateWeakLambda(Object, std::forward<FunctorType>(Functor));
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	void BindSP(const std::shared_ptr<UserClass>& Object, MemberFunctionType Function, VarTypes... Vars)
	{
		*this = CreateSP(Object, Function, std::move(Vars)...);
	}
	// Extra values cannot be given here; BindUObject accepts them.
	template <typename UserClass, typename MemberFunctionType>
	void BindDynamic(UserClass* Object, MemberFunctionType Function)
	{
		*this = CreateDynamic(Object, Function);
	}

	// Does not wait for a call already running: that call holds its own reference to the binding
	// and finishes with it. After unbinding a raw object, the owner must still make sure no other
	// thread is inside the call before deleting it.
	void Unbind() { SetBinding(nullptr); }
	void Clear() { Unbind(); }

	// Bound, and the object it calls into (if any) still alive.
	bool IsBound() const
	{
		// The answer can be out of date as soon as it is returned. For void delegates
		// ExecuteIfBound is the better choice, as it tests and holds the target in one step.
		FBindingPtr Current = GetBinding();
		return Current && Current->IsTargetAlive();
	}
	bool IsBoundToObject(const void* UserObject) const
	{
		FBindingPtr Current = GetBinding();
		// The null test matters because lambda and static bindings store a null UserObject and
		// would otherwise match a null argument. The comparison is by address only, so it stays
		// true after the target has died.
		return Current && UserObject != nullptr && Current->UserObject == UserObject;
	}
	// The UObject a UObject, weak-lambda or dynamic binding depends on, while it is alive.
	UObject* GetUObject() const
	{
		// A raw binding to a UObject also fills this weak pointer, so its object is reported as
		// well. The result is not pinned; hold it strongly before longer use.
		FBindingPtr Current = GetBinding();
		return Current ? Current->Object.Get() : nullptr;
	}
	FDelegateHandle GetHandle() const
	{
		FBindingPtr Current = GetBinding();
		// The handle is created with the binding, so copies of a delegate report equal handles,
		// while binding the same function again gives a different one.
		return Current ? Current->Handle : FDelegateHandle();
	}

	// Calls the binding. Unbound: an ensure and a default value. Bound to an object that is gone: a default value.
	RetType Execute(ParamTypes... Params) const
	{
		// This local reference keeps the callable and its captures alive through the call, even if
		// the callback rebinds or destroys the delegate. Nothing after the call may touch members
		// of this object.
		FBindingPtr Current = GetBinding();
		// The ensure reports but does not stop execution, so Current is tested again below.
		ensureMsgf(Current != nullptr, "Execute called on an unbound delegate");
		if constexpr (std::is_void_v<RetType>)
		{
			if (Current)
			{
				// Forwarding moves by-value parameters into the callback and leaves references as
				// references. That is sound because the body runs at most once.
				Current->CallWithTargetHeld([&] { Current->Function(std::forward<ParamTypes>(Params)...); });
			}
		}
		else
		{
			// Stays empty when there is no binding or its target is gone, which separates a
			// skipped call from a returned value. RetType must be a type that empty braces can
			// initialise.
			std::optional<RetType> Result;
			if (Current)
			{
				Current->CallWithTargetHeld([&] { Result.emplace(Current->Function(std::forward<ParamTypes>(Params)...)); });
			}
			if (Result)
			{
				// The dereferenced optional is an lvalue, so without the move a move-only result
				// such as std::unique_ptr would not compile.
				return std::move(*Result);
			}
			// For int this is 0 and for bool false, so the caller cannot tell a skipped call from
			// a callback that returned the same value.
			return RetType{};
		}
	}

	// True when something was called.
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<RetType>
	{
		FBindingPtr Current = GetBinding();
		return Current && Current->CallWithTargetHeld([&] { Current->Function(std::forward<ParamTypes>(Params)...); });
	}

	// Internal: the multicast delegate adds a copy of this binding.
	FBindingPtr GetBinding() const
	{
		// Covers only the copy of the shared pointer, which would be a data race with a thread
		// that is rebinding. The callback runs after the lock is released.
		std::lock_guard Lock(Mutex);
		return Binding;
	}

private:
	// Private, so outside code goes through the factories. The factory's pointer becomes a pointer
	// to const here, after which the binding is shared read-only.
	explicit TDelegate(FBindingPtr InBinding) : Binding(std::move(InBinding)) {}

	FBindingPtr TakeBinding()
	{
		std::lock_guard Lock(Mutex);
		// Reads and clears under one lock, so two threads moving from the same delegate cannot
		// both get the binding.
		return std::exchange(Binding, nullptr);
	}
	void SetBinding(FBindingPtr NewBinding)
	{
		// Declared outside the inner block so that it is destroyed after the unlock. A captured
		// object whose destructor uses this delegate would otherwise lock Mutex twice on one
		// thread.
		FBindingPtr Previous;
		{
			std::lock_guard Lock(Mutex);
			Previous = std::exchange(Binding, std::move(NewBinding));
		}
		// Released outside the lock: the old binding may own captures whose destructors do anything.
	}

	// Mutable so that const functions such as Execute and IsBound can lock it.
	mutable std::mutex Mutex;
	// Null means unbound.
	FBindingPtr Binding; // guarded by Mutex
};

#include "Delegates/MulticastDelegate.h"

// A distinct, forward-declarable class per declared delegate, convertible from its base.
#define BW_DECLARE_DELEGATE_CLASS(DelegateName, ...) \
	class DelegateName : public __VA_ARGS__ \
	{ \
		using BwBaseType = __VA_ARGS__; \
\
	public: \
		using BwBaseType::BwBaseType; \
		DelegateName() = default; \
		DelegateName(const BwBaseType& Other) : BwBaseType(Other) {} \
		DelegateName(BwBaseType&& Other) : BwBaseType(std::move(Other)) {} \
		DelegateName& operator=(const BwBaseType& Other) \
		{ \
			BwBaseType::operator=(Other); \
			return *this; \
		} \
	}

// Builds a class over the given signature: DECLARE_DELEGATE_OneParam(FOnHit, int) yields class
// FOnHit deriving from TDelegate<void(int)>. The expansion ends at the closing brace, so the user
// writes the semicolon.
#define BW_DELEGATE(Name, ...) BW_DECLARE_DELEGATE_CLASS(Name, TDelegate<__VA_ARGS__>)
#define BW_MULTICAST(Name, ...) BW_DECLARE_DELEGATE_CLASS(Name, TMulticastDelegate<__VA_ARGS__>)

// Single-cast.
#define DECLARE_DELEGATE(Name) BW_DELEGATE(Name, void())
// The suffix must match the number of types. The preprocessor splits at commas inside angle
// brackets, so std::pair<int, float> counts as two arguments and needs an alias first.
#define DECLARE_DELEGATE_OneParam(Name, T1) BW_DELEGATE(Name, void(T1))
#define DECLARE_DELEGATE_TwoParams(Name, T1, T2) BW_DELEGATE(Name, void(T1, T2))
#define DECLARE_DELEGATE_ThreeParams(Name, T1, T2, T3) BW_DELEGATE(Name, void(T1, T2, T3))
#define DECLARE_DELEGATE_FourParams(Name, T1, T2, T3, T4) BW_DELEGATE(Name, void(T1, T2, T3, T4))
#define DECLARE_DELEGATE_FiveParams(Name, T1, T2, T3, T4, T5) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5))
#define DECLARE_DELEGATE_SixParams(Name, T1, T2, T3, T4, T5, T6) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6))
#define DECLARE_DELEGATE_SevenParams(Name, T1, T2, T3, T4, T5, T6, T7) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_DELEGATE_EightParams(Name, T1, T2, T3, T4, T5, T6, T7, T8) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7, T8))
#define DECLARE_DELEGATE_NineParams(Name, T1, T2, T3, T4, T5, T6, T7, T8, T9) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7, T8, T9))

// The return type comes before the name: DECLARE_DELEGATE_RetVal_OneParam(bool, FFilter, int)
// gives TDelegate<bool(int)>. ExecuteIfBound requires a void return, so these delegates are called
// through Execute.
#define DECLARE_DELEGATE_RetVal(R, Name) BW_DELEGATE(Name, R())
#define DECLARE_DELEGATE_RetVal_OneParam(R, Name, T1) BW_DELEGATE(Name, R(T1))
#define DECLARE_DELEGATE_RetVal_TwoParams(R, Name, T1, T2) BW_DELEGATE(Name, R(T1, T2))
#define DECLARE_DELEGATE_RetVal_ThreeParams(R, Name, T1, T2, T3) BW_DELEGATE(Name, R(T1, T2, T3))
#define DECLARE_DELEGATE_RetVal_FourParams(R, Name, T1, T2, T3, T4) BW_DELEGATE(Name, R(T1, T2, T3, T4))
#define DECLARE_DELEGATE_RetVal_FiveParams(R, Name, T1, T2, T3, T4, T5) BW_DELEGATE(Name, R(T1, T2, T3, T4, T5))
#define DECLARE_DELEGATE_RetVal_SixParams(R, Name, T1, T2, T3, T4, T5, T6) BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6))
#define DECLARE_DELEGATE_RetVal_SevenParams(R, Name, T1, T2, T3, T4, T5, T6, T7) BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_DELEGATE_RetVal_EightParams(R, Name, T1, T2, T3, T4, T5, T6, T7, T8) BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7, T8))
#define DECLARE_DELEGATE_RetVal_NineParams(R, Name, T1, T2, T3, T4, T5, T6, T7, T8, T9) \
	BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7, T8, T9))

// Multicast (every multicast delegate is thread-safe; the TS_ names are accepted too).
#define DECLARE_MULTICAST_DELEGATE(Name) BW_MULTICAST(Name, void())
// Multicast signatures return void throughout, and there is no RetVal form.
#define DECLARE_MULTICAST_DELEGATE_OneParam(Name, T1) BW_MULTICAST(Name, void(T1))
#define DECLARE_MULTICAST_DELEGATE_TwoParams(Name, T1, T2) BW_MULTICAST(Name, void(T1, T2))
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(Name, T1, T2, T3) BW_MULTICAST(Name, void(T1, T2, T3))
#define DECLARE_MULTICAST_DELEGATE_FourParams(Name, T1, T2, T3, T4) BW_MULTICAST(Name, void(T1, T2, T3, T4))
#define DECLARE_MULTICAST_DELEGATE_FiveParams(Name, T1, T2, T3, T4, T5) BW_MULTICAST(Name, void(T1, T2, T3, T4, T5))
#define DECLARE_MULTICAST_DELEGATE_SixParams(Name, T1, T2, T3, T4, T5, T6) BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6))
#define DECLARE_MULTICAST_DELEGATE_SevenParams(Name, T1, T2, T3, T4, T5, T6, T7) BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_MULTICAST_DELEGATE_EightParams(Name, T1, T2, T3, T4, T5, T6, T7, T8) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7, T8))
#define DECLARE_MULTICAST_DELEGATE_NineParams(Name, T1, T2, T3, T4, T5, T6, T7, T8, T9) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7, T8, T9))

#define DECLARE_TS_MULTICAST_DELEGATE(Name) DECLARE_MULTICAST_DELEGATE(Name)
// Passes the types on unchanged, so a wrong count is reported by the plain macro. These aliases
// stop at six parameters; from seven on, use the plain name.
#define DECLARE_TS_MULTICAST_DELEGATE_OneParam(Name, ...) DECLARE_MULTICAST_DELEGATE_OneParam(Name, __VA_ARGS__)
#define DECLARE_TS_MULTICAST_DELEGATE_TwoParams(Name, ...) DECLARE_MULTICAST_DELEGATE_TwoParams(Name, __VA_ARGS__)
#define DECLARE_TS_MULTICAST_DELEGATE_ThreeParams(Name, ...) DECLARE_MULTICAST_DELEGATE_ThreeParams(Name, __VA_ARGS__)
#define DECLARE_TS_MULTICAST_DELEGATE_FourParams(Name, ...) DECLARE_MULTICAST_DELEGATE_FourParams(Name, __VA_ARGS__)
#define DECLARE_TS_MULTICAST_DELEGATE_FiveParams(Name, ...) DECLARE_MULTICAST_DELEGATE_FiveParams(Name, __VA_ARGS__)
#define DECLARE_TS_MULTICAST_DELEGATE_SixParams(Name, ...) DECLARE_MULTICAST_DELEGATE_SixParams(Name, __VA_ARGS__)

// Dynamic single-cast: (Type, Name) pairs, as the game code declares them; parameter names are documentation only.
#define DECLARE_DYNAMIC_DELEGATE(Name) BW_DELEGATE(Name, void())
// The parameter name must be given but is dropped: (FOnHit, int, Damage) has the same base,
// TDelegate<void(int)>, as the non-dynamic macro. Nothing in the type limits it to BindDynamic.
#define DECLARE_DYNAMIC_DELEGATE_OneParam(Name, T1, N1) BW_DELEGATE(Name, void(T1))
#define DECLARE_DYNAMIC_DELEGATE_TwoParams(Name, T1, N1, T2, N2) BW_DELEGATE(Name, void(T1, T2))
#define DECLARE_DYNAMIC_DELEGATE_ThreeParams(Name, T1, N1, T2, N2, T3, N3) BW_DELEGATE(Name, void(T1, T2, T3))
#define DECLARE_DYNAMIC_DELEGATE_FourParams(Name, T1, N1, T2, N2, T3, N3, T4, N4) BW_DELEGATE(Name, void(T1, T2, T3, T4))
#define DECLARE_DYNAMIC_DELEGATE_FiveParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) BW_DELEGATE(Name, void(T1, T2, T3, T4, T5))
#define DECLARE_DYNAMIC_DELEGATE_SixParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6) \
	BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6))
#define DECLARE_DYNAMIC_DELEGATE_SevenParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7) \
	BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_DYNAMIC_DELEGATE_EightParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8) \
	BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7, T8))
#define DECLARE_DYNAMIC_DELEGATE_NineParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8, T9, N9) \
	BW_DELEGATE(Name, void(T1, T2, T3, T4, T5, T6, T7, T8, T9))

// Order is return type, delegate name, then the type and name pairs.
#define DECLARE_DYNAMIC_DELEGATE_RetVal(R, Name) BW_DELEGATE(Name, R())
#define DECLARE_DYNAMIC_DELEGATE_RetVal_OneParam(R, Name, T1, N1) BW_DELEGATE(Name, R(T1))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_TwoParams(R, Name, T1, N1, T2, N2) BW_DELEGATE(Name, R(T1, T2))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_ThreeParams(R, Name, T1, N1, T2, N2, T3, N3) BW_DELEGATE(Name, R(T1, T2, T3))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_FourParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4) BW_DELEGATE(Name, R(T1, T2, T3, T4))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_FiveParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) BW_DELEGATE(Name, R(T1, T2, T3, T4, T5))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_SixParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6) \
	BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_SevenParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7) \
	BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_DYNAMIC_DELEGATE_RetVal_EightParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8) \
	BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7, T8))
// Takes 20 arguments: the return type, the delegate name and nine pairs. Leaving out one parameter
// name shifts all that follow.
#define DECLARE_DYNAMIC_DELEGATE_RetVal_NineParams(R, Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8, T9, N9) \
	BW_DELEGATE(Name, R(T1, T2, T3, T4, T5, T6, T7, T8, T9))

// Dynamic multicast.
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE(Name) BW_MULTICAST(Name, void())
// Shares its base with the plain multicast macro of the same signature, so a delegate declared by
// either one converts to the other.
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(Name, T1, N1) BW_MULTICAST(Name, void(T1))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(Name, T1, N1, T2, N2) BW_MULTICAST(Name, void(T1, T2))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_ThreeParams(Name, T1, N1, T2, N2, T3, N3) BW_MULTICAST(Name, void(T1, T2, T3))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(Name, T1, N1, T2, N2, T3, N3, T4, N4) BW_MULTICAST(Name, void(T1, T2, T3, T4))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FiveParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_SevenParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_EightParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7, T8))
// Nine parameters is the limit of each family. A longer form needs its own macro with one more
// pair, passing only the types on to BW_MULTICAST.
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_NineParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6, T7, N7, T8, N8, T9, N9) \
	BW_MULTICAST(Name, void(T1, T2, T3, T4, T5, T6, T7, T8, T9))
