// Internal to the object system: the block that every object shares with its weak and strong pointers. Weak
// pointers keep the block (not the object) alive; holders (pins, strong pointers, live inner objects, a running
// destruction) keep the object's memory alive. Lock-free; any thread.
//
// State packs the holder count with two bits. Garbage: Pin fails, weak Get() answers null. Destroyed: every new
// hold fails. The object is freed by whoever drops the holder count to zero while Destroyed is set; the CAS loops
// below make "a hold succeeded" and "Destroyed was set" totally ordered, so that happens exactly once.
#pragma once

#include "CoreTypes.h"

#include <atomic>

class UObject;

namespace BwObjectPrivate
{
struct FObjectControlBlock;

// Runs FinishDestroy and frees the object (or queues it until IsReadyForFinishDestroy). Private/ObjectInternals.
void FreeObjectOfBlock(FObjectControlBlock* Block);

struct FObjectControlBlock
{
	static constexpr uint64 CountMask = (uint64(1) << 48) - 1;
	static constexpr uint64 GarbageBit = uint64(1) << 62;
	static constexpr uint64 DestroyedBit = uint64(1) << 63;

	explicit FObjectControlBlock(UObject* InObject) : Object(InObject) {}

	UObject* const Object;
	std::atomic<uint64> State{0};
	// One for the object itself plus one per weak pointer.
	std::atomic<uint32> BlockRefs{1};

	bool IsGarbageOrDestroyed() const { return (State.load(std::memory_order_acquire) & (GarbageBit | DestroyedBit)) != 0; }
	bool IsDestroyed() const { return (State.load(std::memory_order_acquire) & DestroyedBit) != 0; }

	// A pin: refused once the object is garbage or destroyed.
	bool TryPin() { return TryAddHolder(GarbageBit | DestroyedBit); }
	// A strong reference: refused only once destruction started (a garbage object may still be kept in memory).
	bool TryRetain() { return TryAddHolder(DestroyedBit); }
	// Only when the caller knows the object cannot be freed meanwhile (it already holds it, or holds the lock
	// under which the object is still listed in its outer).
	void AddHolderUnchecked() { State.fetch_add(1, std::memory_order_relaxed); }
	void ReleaseHolder()
	{
		const uint64 Old = State.fetch_sub(1, std::memory_order_acq_rel);
		if ((Old & CountMask) == 1 && (Old & DestroyedBit) != 0)
		{
			FreeObjectOfBlock(this);
		}
	}

	void AddBlockRef() { BlockRefs.fetch_add(1, std::memory_order_relaxed); }
	void ReleaseBlockRef()
	{
		if (BlockRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
		{
			delete this;
		}
	}

private:
	bool TryAddHolder(uint64 RefusingBits)
	{
		uint64 Current = State.load(std::memory_order_relaxed);
		while ((Current & RefusingBits) == 0)
		{
			if (State.compare_exchange_weak(Current, Current + 1, std::memory_order_acquire, std::memory_order_relaxed))
			{
				return true;
			}
		}
		return false;
	}
};
} // namespace BwObjectPrivate
