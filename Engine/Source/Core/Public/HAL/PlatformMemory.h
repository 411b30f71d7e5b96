// The process's memory as the allocator and the system see it: the allocator's settings for a long session, handing
// freed heap memory back to the system, and the resident set. The settings are made by the program's main before any
// thread starts; the rest from any thread.
#pragma once

#include "CoreTypes.h"

struct FPlatformMemory
{
	// Two heap arenas instead of one per thread that ever allocated, and blocks of 64 KiB and up mapped on their own
	// (and unmapped when freed) whenever the heap would otherwise have to grow for them. Without this a buffer freed on one thread stays resident beside the new one another
	// thread makes, and a session that keeps loading and dropping the same amount climbs to its worst moment.
	static void ConfigureAllocatorForLongSessions();
	// Returns the free pages inside the heap arenas to the system. Walks every arena under its lock (milliseconds
	// with a large heap), so it belongs on a background thread.
	static void TrimFreeHeap();
	// Resident set of this process in bytes (0 when it cannot be read).
	static uint64 GetResidentBytes();
};
