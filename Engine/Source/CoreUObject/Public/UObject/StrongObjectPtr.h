// TStrongObjectPtr<T>: keeps an object's memory alive while it is held. It does not stop the object's owner from
// destroying it (there is no garbage collector to overrule): after that, Get() still returns the object, safe to
// touch, but IsValid() is false and FinishDestroy and the freeing wait until the last strong pointer lets go.
// TWeakObjectPtr::Pin() returns one. Any thread; one instance must not be changed by two threads at once.
#pragma once

#include "UObject/Object.h"
#include "UObject/ObjectControlBlock.h"

#include <type_traits>
#include <utility>

template <typename T>
class TWeakObjectPtr;
class FWeakObjectPtr;

template <typename T>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	TStrongObjectPtr(std::nullptr_t) {}
	// Holds Object unless its destruction already started (then it stays null).
	explicit TStrongObjectPtr(T* InObject) { Reset(InObject); }
	TStrongObjectPtr(const TStrongObjectPtr& Other) { CopyFrom(Other.Object); }
	TStrongObjectPtr(TStrongObjectPtr&& Other) noexcept : Object(std::exchange(Other.Object, nullptr)) {}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TStrongObjectPtr(const TStrongObjectPtr<U>& Other)
	{
		CopyFrom(Other.Get());
	}
	~TStrongObjectPtr() { Release(); }

	TStrongObjectPtr& operator=(const TStrongObjectPtr& Other)
	{
		if (this != &Other)
		{
			T* Previous = Object;
			Object = nullptr;
			CopyFrom(Other.Object);
			ReleaseObject(Previous);
		}
		return *this;
	}
	TStrongObjectPtr& operator=(TStrongObjectPtr&& Other) noexcept
	{
		if (this != &Other)
		{
			Release();
			Object = std::exchange(Other.Object, nullptr);
		}
		return *this;
	}
	TStrongObjectPtr& operator=(std::nullptr_t)
	{
		Release();
		return *this;
	}

	void Reset(T* InObject = nullptr)
	{
		T* Previous = Object;
		Object = nullptr;
		if (InObject != nullptr && ToObject(InObject)->GetControlBlock()->TryRetain())
		{
			Object = InObject;
		}
		ReleaseObject(Previous);
	}

	T* Get() const { return Object; }
	T* operator->() const { return Object; }
	T& operator*() const { return *Object; }
	explicit operator bool() const { return Object != nullptr; }
	// Held and neither garbage nor being destroyed.
	bool IsValid() const { return ::IsValid(ToObject(Object)); }

	friend bool operator==(const TStrongObjectPtr& A, const TStrongObjectPtr& B) { return A.Object == B.Object; }
	friend bool operator==(const TStrongObjectPtr& A, std::nullptr_t) { return A.Object == nullptr; }

private:
	friend class FWeakObjectPtr;
	template <typename U>
	friend class TWeakObjectPtr;
	template <typename U>
	friend class TStrongObjectPtr;

	struct FAdoptTag
	{
	};
	// Takes over a hold the caller already made (a successful pin).
	TStrongObjectPtr(T* InObject, FAdoptTag) : Object(InObject) {}

	static const UObject* ToObject(const T* InObject) { return static_cast<const UObject*>(InObject); }

	void CopyFrom(T* InObject)
	{
		if (InObject != nullptr)
		{
			// The source already holds it, so the memory cannot go meanwhile.
			ToObject(InObject)->GetControlBlock()->AddHolderUnchecked();
			Object = InObject;
		}
	}
	static void ReleaseObject(T* InObject)
	{
		if (InObject != nullptr)
		{
			ToObject(InObject)->GetControlBlock()->ReleaseHolder();
		}
	}
	void Release() { ReleaseObject(std::exchange(Object, nullptr)); }

	T* Object = nullptr;
};
