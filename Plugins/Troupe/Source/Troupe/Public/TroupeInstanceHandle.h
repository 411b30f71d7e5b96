// Names one Troupe instance: its slot index in the world's instance store and the slot's version when the handle
// was issued. Handed out by ATroupeWorld and kept by game code and the content; a handle stays valid exactly while
// that allocation lasts. Plain value, any thread (validating it against a store is game-thread work).
#pragma once

#include "CoreTypes.h"

#include <cstddef>
#include <functional>

struct FTroupeInstanceHandle
{
	// Slot index; the content may read it.
	int32 InstanceIndex = 0;
	// Version of the slot at issue time; versions are never 0, so the zero handle is never valid.
	uint32 Version = 0;

	friend bool operator==(const FTroupeInstanceHandle& A, const FTroupeInstanceHandle& B)
	{
		return A.InstanceIndex == B.InstanceIndex && A.Version == B.Version;
	}
};
static_assert(sizeof(FTroupeInstanceHandle) == 8);

// Eight neighbouring slots share a hash value; maps keyed by handles still compare index and version.
inline uint32 GetTypeHash(const FTroupeInstanceHandle& Handle)
{
	return static_cast<uint32>(Handle.InstanceIndex / 8);
}

template <>
struct std::hash<FTroupeInstanceHandle>
{
	size_t operator()(const FTroupeInstanceHandle& Handle) const noexcept { return GetTypeHash(Handle); }
};
