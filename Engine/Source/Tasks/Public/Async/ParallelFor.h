// Blocking ParallelFor: calls Body(Index) once for every Index in [0, Num) and returns when all calls did. The
// caller takes part, so it also completes from inside a worker. Bodies must not depend on the order of calls.
// Any thread.
#pragma once

#include "CoreTypes.h"

#include <type_traits>
#include <utility>

namespace UE::Tasks
{
// Process-wide serial switch: while set, every ParallelFor runs its indices in order on the caller's thread
// (deterministic tests). Any thread.
void SetParallelForSingleThreaded(bool bSingleThreaded);
bool IsParallelForSingleThreaded();

// Sets the switch for a scope and restores the previous value.
class FScopedSingleThreadedParallelFor
{
public:
	explicit FScopedSingleThreadedParallelFor(bool bSingleThreaded = true) : bPrevious(IsParallelForSingleThreaded())
	{
		SetParallelForSingleThreaded(bSingleThreaded);
	}
	~FScopedSingleThreadedParallelFor() { SetParallelForSingleThreaded(bPrevious); }
	FScopedSingleThreadedParallelFor(const FScopedSingleThreadedParallelFor&) = delete;
	FScopedSingleThreadedParallelFor& operator=(const FScopedSingleThreadedParallelFor&) = delete;

private:
	bool bPrevious;
};

namespace Private
{
void ParallelForImpl(int32 Num, void* Context, void (*Invoke)(void*, int32), bool bForceSingleThread);
}
} // namespace UE::Tasks

template <typename BodyType>
void ParallelFor(int32 Num, BodyType&& Body, bool bForceSingleThread = false)
{
	using FBody = std::remove_reference_t<BodyType>;
	UE::Tasks::Private::ParallelForImpl(
		Num, const_cast<void*>(static_cast<const void*>(&Body)), [](void* Context, int32 Index) { (*static_cast<FBody*>(Context))(Index); },
		bForceSingleThread);
}
