// TMulticastDelegate<void(Args...)>: a list of bindings called in the order they were added. Included by
// Delegates/Delegate.h (see there for the binding kinds).
//
// Broadcast calls the bindings present when it starts, skipping any removed meanwhile (a binding added during a
// broadcast is first called by the next one), so callbacks may add, remove, clear or even destroy the delegate.
// Bindings whose object is gone are skipped and dropped at the next change. Add/Remove/Broadcast are safe from any
// thread: the list is copy-on-write behind a short lock that is never held while a callback runs.
#pragma once

#include "Delegates/Delegate.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename... ParamTypes>
class TMulticastDelegate<void(ParamTypes...)>
{
	using FFactory = BwDelegatePrivate::TBindingFactory<void, ParamTypes...>;
	using FBinding = BwDelegatePrivate::TBinding<void(ParamTypes...)>;
	using FBindingPtr = std::shared_ptr<const FBinding>;
	using FList = std::vector<FBindingPtr>;
	using EKind = BwDelegatePrivate::EBindingKind;

public:
	using FDelegate = TDelegate<void(ParamTypes...)>;

	TMulticastDelegate() = default;
	// Copies get bindings of their own (removing from one does not touch the other).
	TMulticastDelegate(const TMulticastDelegate& Other) : List(CloneList(Other.Snapshot())) {}
	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		if (this != &Other)
		{
			Replace(CloneList(Other.Snapshot()));
		}
		return *this;
	}

	FDelegateHandle Add(const FDelegate& Delegate)
	{
		FBindingPtr Source = Delegate.GetBinding();
		if (!Source)
		{
			return FDelegateHandle();
		}
		auto Copy = std::make_shared<FBinding>(*Source);
		// Each addition is its own binding, removable on its own even when one delegate is added twice.
		Copy->Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
		return Append(std::move(Copy));
	}
	template <typename FunctorType>
	FDelegateHandle AddLambda(FunctorType&& Functor)
	{
		return Append(FFactory::Lambda(std::forward<FunctorType>(Functor)));
	}
	template <typename FunctionPtrType, typename... VarTypes>
	FDelegateHandle AddStatic(FunctionPtrType Function, VarTypes... Vars)
	{
		return Append(FFactory::Static(Function, std::move(Vars)...));
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	FDelegateHandle AddRaw(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		return Append(FFactory::Member(EKind::Raw, Object, Function, std::move(Vars)...));
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	FDelegateHandle AddUObject(UserClass* Object, MemberFunctionType Function, VarTypes... Vars)
	{
		static_assert(std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>, "AddUObject needs a UObject");
		return Append(FFactory::Member(EKind::UObject, Object, Function, std::move(Vars)...));
	}
	template <typename UserClass, typename FunctorType>
	FDelegateHandle AddWeakLambda(UserClass* Object, FunctorType&& Functor)
	{
		return Append(FFactory::WeakLambda(Object, std::forward<FunctorType>(Functor)));
	}
	template <typename UserClass, typename MemberFunctionType, typename... VarTypes>
	FDelegateHandle AddSP(const std::shared_ptr<UserClass>& Object, MemberFunctionType Function, VarTypes... Vars)
	{
		return Append(FFactory::Shared(Object, Function, std::move(Vars)...));
	}

	// The dynamic kind: one binding per (object, member); adding an existing pair again changes nothing.
	template <typename UserClass, typename MemberFunctionType>
	void AddDynamic(UserClass* Object, MemberFunctionType Function)
	{
		static_assert(std::is_base_of_v<UObject, std::remove_cv_t<UserClass>>, "dynamic delegates bind UObjects");
		if (Object == nullptr)
		{
			return;
		}
		Append(FFactory::Member(EKind::Dynamic, Object, Function), /*bUnique=*/true);
	}
	template <typename UserClass, typename MemberFunctionType>
	void AddUniqueDynamic(UserClass* Object, MemberFunctionType Function)
	{
		AddDynamic(Object, Function);
	}
	template <typename UserClass, typename MemberFunctionType>
	void RemoveDynamic(UserClass* Object, MemberFunctionType Function)
	{
		const void* UserObject = static_cast<const void*>(Object);
		const auto Key = BwDelegatePrivate::FMemberKey::Make(Function);
		RemoveWhere([&](const FBinding& Binding) { return Binding.IsSameMember(UserObject, Key); });
	}
	template <typename UserClass, typename MemberFunctionType>
	bool IsAlreadyBound(UserClass* Object, MemberFunctionType Function) const
	{
		const void* UserObject = static_cast<const void*>(Object);
		const auto Key = BwDelegatePrivate::FMemberKey::Make(Function);
		std::shared_ptr<const FList> Current = Snapshot();
		if (!Current)
		{
			return false;
		}
		for (const FBindingPtr& Binding : *Current)
		{
			if (Binding->IsSameMember(UserObject, Key) && Binding->IsTargetAlive())
			{
				return true;
			}
		}
		return false;
	}

	// True when the binding was present.
	bool Remove(FDelegateHandle Handle)
	{
		if (!Handle.IsValid())
		{
			return false;
		}
		return RemoveWhere([&](const FBinding& Binding) { return Binding.Handle == Handle; }) > 0;
	}
	// Every binding made with this user object (UObject, raw, shared, weak lambda, dynamic). Returns how many.
	int32 RemoveAll(const void* UserObject)
	{
		if (UserObject == nullptr)
		{
			return 0;
		}
		return RemoveWhere([&](const FBinding& Binding) { return Binding.UserObject == UserObject; });
	}
	void Clear() { Replace(nullptr); }

	// At least one binding whose target is alive.
	bool IsBound() const
	{
		std::shared_ptr<const FList> Current = Snapshot();
		if (!Current)
		{
			return false;
		}
		for (const FBindingPtr& Binding : *Current)
		{
			if (Binding->IsTargetAlive())
			{
				return true;
			}
		}
		return false;
	}
	bool IsBoundToObject(const void* UserObject) const
	{
		std::shared_ptr<const FList> Current = Snapshot();
		if (!Current || UserObject == nullptr)
		{
			return false;
		}
		for (const FBindingPtr& Binding : *Current)
		{
			if (Binding->UserObject == UserObject)
			{
				return true;
			}
		}
		return false;
	}

	void Broadcast(ParamTypes... Params) const
	{
		// The snapshot owns the list and the bindings, so nothing here touches `this` once it is taken.
		std::shared_ptr<const FList> Current = Snapshot();
		if (!Current)
		{
			return;
		}
		for (const FBindingPtr& Binding : *Current)
		{
			if (Binding->bRemoved.load(std::memory_order_acquire))
			{
				continue;
			}
			Binding->CallWithTargetHeld([&] { Binding->Function(Params...); });
		}
	}

private:
	std::shared_ptr<const FList> Snapshot() const
	{
		std::lock_guard Lock(Mutex);
		return List;
	}

	static std::shared_ptr<const FList> CloneList(const std::shared_ptr<const FList>& Source)
	{
		if (!Source)
		{
			return nullptr;
		}
		auto Copy = std::make_shared<FList>();
		Copy->reserve(Source->size());
		for (const FBindingPtr& Binding : *Source)
		{
			if (!Binding->bRemoved.load(std::memory_order_acquire))
			{
				Copy->push_back(std::make_shared<const FBinding>(*Binding));
			}
		}
		return Copy;
	}

	void Replace(std::shared_ptr<const FList> NewList)
	{
		std::shared_ptr<const FList> Previous;
		{
			std::lock_guard Lock(Mutex);
			Previous = std::exchange(List, std::move(NewList));
		}
		if (Previous)
		{
			for (const FBindingPtr& Binding : *Previous)
			{
				Binding->bRemoved.store(true, std::memory_order_release);
			}
		}
	}

	FDelegateHandle Append(std::shared_ptr<const FBinding> NewBinding, bool bUnique = false)
	{
		const FDelegateHandle Handle = NewBinding->Handle;
		std::shared_ptr<const FList> Previous;
		{
			std::lock_guard Lock(Mutex);
			auto NewList = std::make_shared<FList>();
			if (List)
			{
				NewList->reserve(List->size() + 1);
				for (const FBindingPtr& Binding : *List)
				{
					// Bindings whose object is gone can never run again; drop them here.
					if (!Binding->IsTargetAlive())
					{
						continue;
					}
					if (bUnique && Binding->IsSameMember(NewBinding->UserObject, NewBinding->Member))
					{
						return Binding->Handle;
					}
					NewList->push_back(Binding);
				}
			}
			NewList->push_back(std::move(NewBinding));
			Previous = std::exchange(List, std::move(NewList));
		}
		return Handle;
	}

	template <typename PredicateType>
	int32 RemoveWhere(PredicateType&& Predicate)
	{
		int32 Removed = 0;
		std::shared_ptr<const FList> Previous;
		{
			std::lock_guard Lock(Mutex);
			if (!List)
			{
				return 0;
			}
			auto NewList = std::make_shared<FList>();
			NewList->reserve(List->size());
			for (const FBindingPtr& Binding : *List)
			{
				if (Predicate(*Binding))
				{
					Binding->bRemoved.store(true, std::memory_order_release);
					++Removed;
				}
				else
				{
					NewList->push_back(Binding);
				}
			}
			if (Removed == 0)
			{
				return 0;
			}
			Previous = std::exchange(List, NewList->empty() ? nullptr : std::move(NewList));
		}
		return Removed;
	}

	mutable std::mutex Mutex;
	// Never changed in place: every change installs a new list.
	std::shared_ptr<const FList> List; // guarded by Mutex
};
