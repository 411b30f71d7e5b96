// Replaces the global new and delete of an executable with a malloc/free pair that counts every allocation of the
// process (all threads), for tests and benchmarks that show a path stops allocating once warm. Include it in exactly
// one translation unit of a test or benchmark executable, never in a library.
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced global new and delete below are a matching malloc/free pair; GCC sees only one side inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace CountingGlobalNew
{
inline std::atomic<int64> Allocations{0};

// Allocations made by every thread so far.
inline int64 Count()
{
	return Allocations.load(std::memory_order_relaxed);
}
} // namespace CountingGlobalNew

void* operator new(std::size_t Size)
{
	CountingGlobalNew::Allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* Memory = std::malloc(Size ? Size : 1))
	{
		return Memory;
	}
	throw std::bad_alloc();
}
void* operator new[](std::size_t Size)
{
	return operator new(Size);
}
void operator delete(void* Memory) noexcept
{
	std::free(Memory);
}
void operator delete[](void* Memory) noexcept
{
	std::free(Memory);
}
void operator delete(void* Memory, std::size_t) noexcept
{
	std::free(Memory);
}
void operator delete[](void* Memory, std::size_t) noexcept
{
	std::free(Memory);
}
