// TWeakObjectPtr<T>: refers to an object without owning it and answers null once the object is marked as garbage
// or destroyed. Off the owning thread, use Pin(): `if (auto Pinned = Weak.Pin()) Pinned->Foo();` either fails or
// keeps the object in memory until Pinned goes out of scope (destruction proceeds, but FinishDestroy and the
// freeing are deferred to the moment the last pin is released, on that thread). Get() without a pin is for the
// thread that destroys the object (the game thread). Check, copy and pin from any thread; one instance must not be
// assigned by two threads at once. Hash and equality follow object identity, stable after the object is gone.
#pragma once

#include "UObject/Object.h"
#include "UObject/ObjectControlBlock.h"
#include "UObject/StrongObjectPtr.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

class FWeakObjectPtr
{
public:
	FWeakObjectPtr() = default;
	FWeakObjectPtr(std::nullptr_t) {}
	FWeakObjectPtr(const UObject* Object) : Block(Object ? Object->GetControlBlock() : nullptr) { AddRef(); }
	FWeakObjectPtr(const FWeakObjectPtr& Other) : Block(Other.Block) { AddRef(); }
	FWeakObjectPtr(FWeakObjectPtr&& Other) noexcept : Block(std::exchange(Other.Block, nullptr)) {}
	~FWeakObjectPtr() { Release(); }

	FWeakObjectPtr& operator=(const FWeakObjectPtr& Other)
	{
		if (Block != Other.Block)
		{
			BwObjectPrivate::FObjectControlBlock* Previous = Block;
			Block = Other.Block;
			AddRef();
			if (Previous)
			{
				Previous->ReleaseBlockRef();
			}
		}
		return *this;
	}
	FWeakObjectPtr& operator=(FWeakObjectPtr&& Other) noexcept
	{
		if (this != &Other)
		{
			Release();
			Block = std::exchange(Other.Block, nullptr);
		}
		return *this;
	}

	void Reset() { Release(); }

	// Null once the object is garbage (with bEvenIfGarbage: once its destruction started).
	UObject* Get(bool bEvenIfGarbage = false) const
	{
		if (Block == nullptr)
		{
			return nullptr;
		}
		const uint64 State = Block->State.load(std::memory_order_acquire);
		const uint64 Refusing = bEvenIfGarbage ? Block->DestroyedBit : (Block->GarbageBit | Block->DestroyedBit);
		return (State & Refusing) ? nullptr : Block->Object;
	}
	bool IsValid(bool bEvenIfGarbage = false) const { return Get(bEvenIfGarbage) != nullptr; }
	// Pointed at an object once, which is now gone.
	bool IsStale() const { return Block != nullptr && Get() == nullptr; }
	explicit operator bool() const { return IsValid(); }

	// Null when the object is garbage or being destroyed.
	TStrongObjectPtr<UObject> Pin() const { return PinAs<UObject>(); }

	// Compares addresses only, so Object may already be gone.
	bool HasSameObject(const UObject* Object) const { return Block ? Block->Object == Object : Object == nullptr; }

	friend bool operator==(const FWeakObjectPtr& A, const FWeakObjectPtr& B) { return A.Block == B.Block; }
	friend bool operator==(const FWeakObjectPtr& A, std::nullptr_t) { return !A.IsValid(); }

	size_t GetHash() const { return std::hash<const void*>()(Block); }

	template <typename T>
	TStrongObjectPtr<T> PinAs() const
	{
		if (Block != nullptr && Block->TryPin())
		{
			return TStrongObjectPtr<T>(static_cast<T*>(Block->Object), typename TStrongObjectPtr<T>::FAdoptTag());
		}
		return TStrongObjectPtr<T>();
	}

private:
	void AddRef()
	{
		if (Block)
		{
			Block->AddBlockRef();
		}
	}
	void Release()
	{
		if (BwObjectPrivate::FObjectControlBlock* Previous = std::exchange(Block, nullptr))
		{
			Previous->ReleaseBlockRef();
		}
	}

	BwObjectPrivate::FObjectControlBlock* Block = nullptr;
};

template <typename T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(U* Object) : Weak(static_cast<const UObject*>(static_cast<T*>(Object)))
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Weak(Other.GetWeak())
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(const TStrongObjectPtr<U>& Strong) : TWeakObjectPtr(Strong.Get())
	{
	}

	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr& operator=(U* Object)
	{
		Weak = FWeakObjectPtr(static_cast<const UObject*>(static_cast<T*>(Object)));
		return *this;
	}
	TWeakObjectPtr& operator=(std::nullptr_t)
	{
		Weak.Reset();
		return *this;
	}

	void Reset() { Weak.Reset(); }
	T* Get(bool bEvenIfGarbage = false) const { return static_cast<T*>(Weak.Get(bEvenIfGarbage)); }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	bool IsValid(bool bEvenIfGarbage = false) const { return Weak.IsValid(bEvenIfGarbage); }
	bool IsStale() const { return Weak.IsStale(); }
	explicit operator bool() const { return IsValid(); }

	// Any thread: null, or the object kept in memory for as long as the result lives.
	TStrongObjectPtr<T> Pin() const { return Weak.PinAs<T>(); }

	bool HasSameObject(const UObject* Object) const { return Weak.HasSameObject(Object); }
	const FWeakObjectPtr& GetWeak() const { return Weak; }

	friend bool operator==(const TWeakObjectPtr& A, const TWeakObjectPtr& B) { return A.Weak == B.Weak; }
	friend bool operator==(const TWeakObjectPtr& A, std::nullptr_t) { return !A.IsValid(); }
	friend bool operator==(const TWeakObjectPtr& A, const T* B) { return A.Weak.HasSameObject(B); }

private:
	FWeakObjectPtr Weak;
};

template <>
struct std::hash<FWeakObjectPtr>
{
	size_t operator()(const FWeakObjectPtr& Ptr) const { return Ptr.GetHash(); }
};

template <typename T>
struct std::hash<TWeakObjectPtr<T>>
{
	size_t operator()(const TWeakObjectPtr<T>& Ptr) const { return Ptr.GetWeak().GetHash(); }
};
