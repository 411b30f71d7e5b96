// Bookkeeping of one slot of the instance store: its version (bumped on every release, never 0) and its state
// flags. One per slot in ATroupeWorld's arrays; game thread.
#pragma once

#include "CoreTypes.h"

namespace ETroupeInstanceFlags
{
enum : uint32
{
	// Not allocated.
	Free = 0x1,
	// The playing sequence loops.
	Loop = 0x2,
	// No sequence advances (new slots, finished sequences, ended dynamic poses).
	Stopped = 0x8,
	// Shows a pose copied from a skeletal mesh component; playback leaves it alone.
	DynamicPose = 0x10,
	// Root motion of the playing sequence accumulates into the slot's root-motion delta.
	ExtractRootMotion = 0x20,
	// The accumulated root-motion delta moves the instance once per frame.
	ApplyRootMotion = 0x40,
};
} // namespace ETroupeInstanceFlags

struct FTroupeInstanceSlot
{
	uint32 Version = 0;
	uint32 Flags = ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped;

	bool HasAnyFlags(uint32 Mask) const { return (Flags & Mask) != 0; }
};
