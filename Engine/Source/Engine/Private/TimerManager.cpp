/*
 * Runs callbacks after a delay, repeatedly at a rate or on the next tick, measured on a clock that
 * Tick advances. The setters wrap delegates, plain functions and weakly owned functions into one
 * kind of stored timer and put its id in the handle. Tick moves the clock, then keeps firing the
 * earliest due timer until none is left. Callbacks may set, clear or pause timers, so during a
 * tick removal only flags an entry, and a timer set there waits for a later tick.
 */
#include "TimerManager.h"

#include "Engine/Engine.h"
#include "EngineLog.h"

#include <algorithm>
#include <cmath>

struct FTimerManager::FTimerData
{
	uint64 Id = 0;
	std::function<void()> Callback;
	// Empty when there is nothing to check, as for plain functions. Once it returns false the
	// timer is dropped without being called.
	FAliveCheck IsAlive;
	// Serves only as a key for ClearAllTimersForObject and is never dereferenced.
	const void* Owner = nullptr;
	float Rate = 0.0f;
	bool bLoop = false;
	bool bMaxOncePerFrame = false;
	// Fires at the first tick after it was set, whatever the time.
	bool bNextTick = false;
	bool bPaused = false;
	// Lookups treat a flagged timer as gone, although its memory stays until the list is
	// compacted.
	bool bRemoved = false;
	// A point on the InternalTime scale, recomputed when a paused timer resumes.
	double ExpireTime = 0.0;
	// Seconds left when paused.
	double PausedRemaining = 0.0;
	// TickCount when set: a timer only fires in ticks that started after it was set.
	uint64 SetAtTick = 0;
};

FTimerManager::FTimerManager() = default;

FTimerManager::~FTimerManager() = default;

// Null covers an invalid handle, an unknown id and a flagged timer. The entry lives on the heap,
// so the pointer survives growth of the list but not compaction of that entry.
FTimerManager::FTimerData* FTimerManager::Find(FTimerHandle Handle)
{
	if (!Handle.IsValid())
	{
		return nullptr;
	}
	for (const std::unique_ptr<FTimerData>& Timer : Timers)
	{
		if (Timer->Id == Handle.Handle && !Timer->bRemoved)
		{
			return Timer.get();
		}
	}
	return nullptr;
}

const FTimerManager::FTimerData* FTimerManager::Find(FTimerHandle Handle) const
{
	return const_cast<FTimerManager*>(this)->Find(Handle);
}

void FTimerManager::RemoveTimer(FTimerData& Timer)
{
	// Only flagged while a tick may be walking the list; the list is compacted afterwards.
	Timer.bRemoved = true;
	// Releases what the functions captured at once, without waiting for the compaction.
	Timer.Callback = nullptr;
	Timer.IsAlive = nullptr;
	if (!bInTick)
	{
		CompactTimers();
	}
}

// Destroys the flagged entries, so it must not run while a loop is walking the list.
void FTimerManager::CompactTimers()
{
	std::erase_if(Timers, [](const std::unique_ptr<FTimerData>& Timer) { return Timer->bRemoved; });
}

// Common end of all the setters. The timer the handle names is removed first, even if the new one
// is then rejected, and the handle ends up either invalid or holding a new id.
void FTimerManager::InternalSetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, FAliveCheck IsAlive, const void* Owner,
	float Rate, const FTimerManagerTimerParameters& Params, bool bNextTick)
{
	if (FTimerData* Existing = Find(InOutHandle))
	{
		RemoveTimer(*Existing);
	}
	InOutHandle.Invalidate();
	// Setting a rate of zero or less therefore just clears the timer. The negated comparison also
	// rejects NaN.
	if (!Callback || (!bNextTick && !(Rate > 0.0f)))
	{
		return;
	}
	auto Timer = std::make_unique<FTimerData>();
	Timer->Id = NextId++;
	Timer->Callback = std::move(Callback);
	Timer->IsAlive = std::move(IsAlive);
	Timer->Owner = Owner;
	Timer->Rate = Rate;
	Timer->bLoop = Params.bLoop && !bNextTick;
	Timer->bMaxOncePerFrame = Params.bMaxOncePerFrame;
	Timer->bNextTick = bNextTick;
	// A negative first delay means the rate is used. At time 10 with rate 2, a first delay of -1
	// expires at 12 and one of 0.5 at 10.5.
	const double FirstDelay = Params.FirstDelay >= 0.0f ? Params.FirstDelay : Rate;
	Timer->ExpireTime = bNextTick ? InternalTime : InternalTime + FirstDelay;
	Timer->SetAtTick = TickCount;
	InOutHandle.Handle = Timer->Id;
	Timers.push_back(std::move(Timer));
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, const TDelegate<void()>& InDelegate, float InRate, bool InbLoop, float InFirstDelay)
{
	SetTimer(InOutHandle, InDelegate, InRate, MakeParams(InbLoop, InFirstDelay));
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, const TDelegate<void()>& InDelegate, float InRate,
	const FTimerManagerTimerParameters& InTimerParameters)
{
	// An unbound delegate acts as a request to clear the timer.
	if (!InDelegate.IsBound())
	{
		ClearTimer(InOutHandle);
		return;
	}
	// The callback and the alive check share one delegate copy, also when Tick copies the two
	// functions.
	auto Delegate = std::make_shared<TDelegate<void()>>(InDelegate);
	InternalSetTimer(
		InOutHandle, [Delegate]() { Delegate->ExecuteIfBound(); }, [Delegate]() { return Delegate->IsBound(); }, Delegate->GetUObject(),
		InRate, InTimerParameters, false);
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate, bool InbLoop, float InFirstDelay)
{
	InternalSetTimer(InOutHandle, std::move(Callback), FAliveCheck(), nullptr, InRate, MakeParams(InbLoop, InFirstDelay), false);
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate,
	const FTimerManagerTimerParameters& InTimerParameters)
{
	InternalSetTimer(InOutHandle, std::move(Callback), FAliveCheck(), nullptr, InRate, InTimerParameters, false);
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, const UObject* WeakOwner, std::function<void()>&& Callback, float InRate,
	bool InbLoop, float InFirstDelay)
{
	if (WeakOwner == nullptr)
	{
		ClearTimer(InOutHandle);
		return;
	}
	// The weak pointer does not keep the owner alive. Once it is gone, the alive check fails and
	// Tick drops the timer.
	TWeakObjectPtr<UObject> Weak(const_cast<UObject*>(WeakOwner));
	InternalSetTimer(
		InOutHandle, std::move(Callback), [Weak]() { return Weak.IsValid(); }, WeakOwner, InRate, MakeParams(InbLoop, InFirstDelay), false);
}

FTimerHandle FTimerManager::SetTimerForNextTick(const TDelegate<void()>& InDelegate)
{
	FTimerHandle Handle;
	// An unbound delegate leaves the returned handle invalid.
	if (InDelegate.IsBound())
	{
		auto Delegate = std::make_shared<TDelegate<void()>>(InDelegate);
		InternalSetTimer(
			Handle, [Delegate]() { Delegate->ExecuteIfBound(); }, [Delegate]() { return Delegate->IsBound(); }, Delegate->GetUObject(),
			0.0f, FTimerManagerTimerParameters(), true);
	}
	return Handle;
}

FTimerHandle FTimerManager::SetTimerForNextTick(std::function<void()>&& Callback)
{
	FTimerHandle Handle;
	InternalSetTimer(Handle, std::move(Callback), FAliveCheck(), nullptr, 0.0f, FTimerManagerTimerParameters(), true);
	return Handle;
}

void FTimerManager::ClearTimer(FTimerHandle& InHandle)
{
	if (FTimerData* Timer = Find(InHandle))
	{
		RemoveTimer(*Timer);
	}
	InHandle.Invalidate();
}

void FTimerManager::ClearAllTimersForObject(const void* Object)
{
	if (Object == nullptr)
	{
		return;
	}
	// Entries are flagged here instead of through RemoveTimer, which could compact the list under
	// this loop. One compaction follows.
	for (const std::unique_ptr<FTimerData>& Timer : Timers)
	{
		if (!Timer->bRemoved && Timer->Owner == Object)
		{
			Timer->bRemoved = true;
			Timer->Callback = nullptr;
			Timer->IsAlive = nullptr;
		}
	}
	if (!bInTick)
	{
		CompactTimers();
	}
}

void FTimerManager::PauseTimer(FTimerHandle InHandle)
{
	FTimerData* Timer = Find(InHandle);
	if (Timer == nullptr || Timer->bPaused)
	{
		return;
	}
	Timer->bPaused = true;
	// Clamped so that an overdue timer is due again as soon as it resumes. Expiring at 12 and
	// paused at 10, it keeps 2 seconds; resumed at 30, it expires at 32.
	Timer->PausedRemaining = std::max(0.0, Timer->ExpireTime - InternalTime);
}

void FTimerManager::UnPauseTimer(FTimerHandle InHandle)
{
	FTimerData* Timer = Find(InHandle);
	if (Timer == nullptr || !Timer->bPaused)
	{
		return;
	}
	Timer->bPaused = false;
	Timer->ExpireTime = InternalTime + Timer->PausedRemaining;
	// A timer resumed inside a callback waits for the next tick, like a new one.
	Timer->SetAtTick = TickCount;
}

// Active means present and not paused, whether or not it is due.
bool FTimerManager::IsTimerActive(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	return Timer != nullptr && !Timer->bPaused;
}

bool FTimerManager::IsTimerPaused(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	return Timer != nullptr && Timer->bPaused;
}

// True only inside a tick, for a timer set or resumed during that same tick.
bool FTimerManager::IsTimerPending(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	return Timer != nullptr && bInTick && Timer->SetAtTick == TickCount;
}

bool FTimerManager::TimerExists(FTimerHandle InHandle) const
{
	return Find(InHandle) != nullptr;
}

// A negative result means there is no such timer; this holds for the remaining and elapsed times
// too.
float FTimerManager::GetTimerRate(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	return Timer ? Timer->Rate : -1.0f;
}

float FTimerManager::GetTimerRemaining(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	if (Timer == nullptr)
	{
		return -1.0f;
	}
	if (Timer->bPaused)
	{
		return static_cast<float>(Timer->PausedRemaining);
	}
	return static_cast<float>(std::max(0.0, Timer->ExpireTime - InternalTime));
}

float FTimerManager::GetTimerElapsed(FTimerHandle InHandle) const
{
	const FTimerData* Timer = Find(InHandle);
	if (Timer == nullptr)
	{
		return -1.0f;
	}
	// Rate 5 with 2 seconds left gives 3. A first delay longer than the rate reads as 0 until the
	// remaining time drops below the rate.
	return std::max(0.0f, Timer->Rate - GetTimerRemaining(InHandle));
}

bool FTimerManager::HasBeenTickedThisFrame() const
{
	return LastTickedFrame == GFrameCounter;
}

int32 FTimerManager::GetNumTimers() const
{
	int32 Count = 0;
	for (const std::unique_ptr<FTimerData>& Timer : Timers)
	{
		// Flagged entries waiting for compaction are not counted.
		Count += Timer->bRemoved ? 0 : 1;
	}
	return Count;
}

void FTimerManager::Tick(float DeltaTime)
{
	// A callback that calls Tick again is ignored, as a nested run would compact the list under
	// the outer one.
	if (bInTick)
	{
		return;
	}
	LastTickedFrame = GFrameCounter;
	// A negative delta cannot turn the clock back. A zero delta still counts as a tick, so
	// next-tick timers run.
	InternalTime += std::max(0.0f, DeltaTime);
	// Raised before the scan: a timer set at count 7 can fire in tick 8, while one set by a
	// callback during tick 8 has to wait for tick 9.
	++TickCount;
	bInTick = true;

	// The scan starts afresh after each timer, because its callback may have changed the list.
	for (;;)
	{
		// The due timer with the earliest expiry (ties: set first). Lists are short; a scan keeps removal and
		// re-setting from callbacks trivially safe.
		FTimerData* Next = nullptr;
		for (const std::unique_ptr<FTimerData>& Timer : Timers)
		{
			if (Timer->bRemoved || Timer->bPaused || Timer->SetAtTick >= TickCount)
			{
				continue;
			}
			if (!Timer->bNextTick && Timer->ExpireTime > InternalTime)
			{
				continue;
			}
			if (Next == nullptr || Timer->ExpireTime < Next->ExpireTime || (Timer->ExpireTime == Next->ExpireTime && Timer->Id < Next->Id))
			{
				Next = Timer.get();
			}
		}
		if (Next == nullptr)
		{
			break;
		}
		if (Next->IsAlive && !Next->IsAlive())
		{
			RemoveTimer(*Next);
			continue;
		}

		int64 CallCount = 1;
		if (Next->bLoop)
		{
			// With rate 0.5, an expiry at 10 and the clock at 11.2, Behind is 1.2 and Due is
			// floor(2.4) + 1 = 3, for 10, 10.5 and 11. The expiry moves to 11.5 before the
			// callback runs.
			const double Behind = InternalTime - Next->ExpireTime;
			const int64 Due = static_cast<int64>(std::floor(Behind / Next->Rate)) + 1;
			// A timer limited to one call per frame still advances by all the due periods and
			// drops the extra calls.
			CallCount = Next->bMaxOncePerFrame ? 1 : Due;
			// Phase kept: the next expiry lies after now even when calls were skipped.
			Next->ExpireTime += static_cast<double>(Due) * Next->Rate;
		}
		const uint64 Id = Next->Id;
		// The callback may clear or re-set timers (this one included), so it runs on a copy.
		std::function<void()> Callback = Next->Callback;
		FAliveCheck IsAlive = Next->IsAlive;
		for (int64 Call = 0; Call < CallCount; ++Call)
		{
			Callback();
			// Looked up by id after each call, since the callback may have removed the timer.
			// Setting the same handle again makes a new id, so the old timer counts as gone.
			FTimerData* Still = nullptr;
			for (const std::unique_ptr<FTimerData>& Timer : Timers)
			{
				if (Timer->Id == Id && !Timer->bRemoved)
				{
					Still = Timer.get();
					break;
				}
			}
			// Clearing or pausing the timer, or the death of its owner, cancels the catch-up calls
			// still left.
			if (Still == nullptr || Still->bPaused || (IsAlive && !IsAlive()))
			{
				break;
			}
			// A one-shot is removed only after its callback, so its handle is still found while
			// the callback runs.
			if (!Still->bLoop)
			{
				RemoveTimer(*Still);
				break;
			}
		}
	}

	bInTick = false;
	// Frees the entries flagged during the tick, now that nothing walks the list.
	CompactTimers();
}
