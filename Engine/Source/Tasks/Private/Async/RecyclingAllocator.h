// Allocator for std::allocate_shared that recycles single-object blocks through a free list per block size
// instead of returning them to the heap, so objects made and dropped every frame (ParallelFor's shared state and
// helper tasks) cost no heap allocation once the list holds the peak number alive. Blocks are never freed; the
// lists live for the process. Any thread (each list has its own lock).
#pragma once

#include "CoreTypes.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace UE::Tasks::Private
{
template <typename T>
class TRecyclingAllocator
{
	static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "recycled blocks have the default new alignment");

public:
	using value_type = T;

	TRecyclingAllocator() = default;
	template <typename U>
	TRecyclingAllocator(const TRecyclingAllocator<U>&) noexcept
	{
	}

	T* allocate(std::size_t Count)
	{
		if (Count != 1)
		{
			return std::allocator<T>().allocate(Count);
		}
		return static_cast<T*>(FreeList().Pop());
	}
	void deallocate(T* Block, std::size_t Count) noexcept
	{
		if (Count != 1)
		{
			std::allocator<T>().deallocate(Block, Count);
			return;
		}
		FreeList().Push(Block);
	}

	template <typename U>
	bool operator==(const TRecyclingAllocator<U>&) const noexcept
	{
		return true;
	}

private:
	struct FNode
	{
		FNode* Next;
	};
	static constexpr std::size_t BlockSize = sizeof(T) < sizeof(FNode) ? sizeof(FNode) : sizeof(T);

	class FList
	{
	public:
		void* Pop()
		{
			{
				std::lock_guard Lock(Mutex);
				if (FNode* Node = Head)
				{
					Head = Node->Next;
					return Node;
				}
			}
			return ::operator new(BlockSize);
		}
		void Push(void* Block) noexcept
		{
			FNode* Node = ::new (Block) FNode{nullptr};
			std::lock_guard Lock(Mutex);
			Node->Next = Head;
			Head = Node;
		}

	private:
		std::mutex Mutex;
		FNode* Head = nullptr; // guarded by Mutex
	};

	static FList& FreeList()
	{
		// Never destroyed: worker threads may drop the last reference to a block while statics go away.
		static FList* List = new FList();
		return *List;
	}
};
} // namespace UE::Tasks::Private
