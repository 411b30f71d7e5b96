// Names one timer of an FTimerManager. Ids are never reused, so a handle kept after its timer ended or was
// replaced never reaches another timer. Plain value; the manager itself is game-thread only.
#pragma once

#include "CoreTypes.h"

#include <functional>
#include <string>

struct FTimerHandle
{
	FTimerHandle() = default;

	bool IsValid() const { return Handle != 0; }
	void Invalidate() { Handle = 0; }

	bool operator==(const FTimerHandle& Other) const { return Handle == Other.Handle; }
	bool operator!=(const FTimerHandle& Other) const { return Handle != Other.Handle; }

	std::string ToString() const { return std::to_string(Handle); }
	uint64 GetId() const { return Handle; }

private:
	friend class FTimerManager;
	uint64 Handle = 0;
};

template <>
struct std::hash<FTimerHandle>
{
	size_t operator()(const FTimerHandle& H) const noexcept { return std::hash<uint64>()(H.GetId()); }
};
