// Lifespans and per-instance timers of ATroupeWorld: setting and clearing them, and the two passes of the frame that
// destroy expired instances (post-actor tick) and fire due timers (pre-actor tick).

#include "Engine/World.h"
#include "TroupeFrameTrace.h"
#include "TroupeWorld.h"

#include <cmath>
#include <utility>

namespace
{
// Calls collected by one timer pass; this many fit without a heap allocation.
constexpr size_t InlinePendingCalls = 64;

struct FPendingTimerCall
{
	FTroupeInstanceHandle Handle;
	FTroupeInstanceGeneralDelegate Data;
};
} // namespace

double ATroupeWorld::GetGameTimeSeconds() const
{
	const UWorld* World = GetWorld();
	return World ? World->GetTimeSeconds() : 0.0;
}

double ATroupeWorld::GetRealTimeSecondsOfWorld() const
{
	const UWorld* World = GetWorld();
	return World ? World->GetRealTimeSeconds() : 0.0;
}

void ATroupeWorld::SetLifespan(FTroupeInstanceHandle Handle, float Lifespan)
{
	if (!IsValidHandle(Handle))
	{
		return;
	}
	// NaN compares false here, so it removes the lifespan like a negative value.
	if (!(Lifespan >= 0.0f))
	{
		LifeSpanMap.erase(Handle);
		return;
	}
	// An existing entry keeps its death time: a second lifespan does not move it.
	LifeSpanMap.try_emplace(Handle, GetGameTimeSeconds() + static_cast<double>(Lifespan));
}

FTroupeInstanceGeneralDelegate* ATroupeWorld::SetTimer(FTroupeInstanceHandle Handle, float Interval, bool bLoop, bool bGameTime)
{
	if (!(Interval > 0.0f))
	{
		ClearTimer(Handle);
		return nullptr;
	}
	FTroupeInstanceTimerData& Timer = TimerMap[Handle];
	Timer.Interval = Interval;
	Timer.bLoop = bLoop;
	Timer.bGameTime = bGameTime;
	const double Now = bGameTime ? GetGameTimeSeconds() : GetRealTimeSecondsOfWorld();
	Timer.NextFireTime = static_cast<double>(Interval) + Now;
	return &Timer.Data;
}

bool ATroupeWorld::ClearTimer(FTroupeInstanceHandle Handle)
{
	return TimerMap.erase(Handle) > 0;
}

void ATroupeWorld::TickLifespans()
{
	TroupeFrameTrace::Record("TickLifespans");
	if (LifeSpanMap.empty())
	{
		return;
	}
	// Game time does not move during the pass, so one reading serves every entry.
	const double Now = GetGameTimeSeconds();
	bool bRemoved = false;
	for (auto It = LifeSpanMap.begin(); It != LifeSpanMap.end();)
	{
		const FTroupeInstanceHandle Handle = It->first;
		if (!IsValidHandle(Handle))
		{
			It = LifeSpanMap.erase(It);
			bRemoved = true;
			continue;
		}
		if (It->second <= Now)
		{
			// Destroying releases descendants too; their own entries turn invalid and go when visited. Erasing
			// first keeps the iterator valid whatever the destruction does.
			It = LifeSpanMap.erase(It);
			bRemoved = true;
			DestroyInstance(Handle);
			continue;
		}
		++It;
	}
	if (bRemoved)
	{
		LifeSpanMap.rehash(0);
	}
}

void ATroupeWorld::TickTimers()
{
	TroupeFrameTrace::Record("TickTimers");
	if (TimerMap.empty())
	{
		return;
	}
	const double GameNow = GetGameTimeSeconds();
	const double RealNow = GetRealTimeSecondsOfWorld();
	std::vector<FPendingTimerCall> Pending;
	Pending.reserve(InlinePendingCalls);
	bool bRemoved = false;
	for (auto It = TimerMap.begin(); It != TimerMap.end();)
	{
		const FTroupeInstanceHandle Handle = It->first;
		FTroupeInstanceTimerData& Timer = It->second;
		if (!IsValidHandle(Handle))
		{
			It = TimerMap.erase(It);
			bRemoved = true;
			continue;
		}
		const double Now = Timer.bGameTime ? GameNow : RealNow;
		if (Now >= Timer.NextFireTime)
		{
			Pending.push_back({Handle, Timer.Data});
			if (Timer.bLoop)
			{
				// The old fire time plus the interval, so the timer keeps its phase.
				Timer.NextFireTime = (static_cast<double>(Timer.Interval) + Now) - (Now - Timer.NextFireTime);
			}
			else
			{
				It = TimerMap.erase(It);
				bRemoved = true;
				continue;
			}
		}
		++It;
	}
	if (bRemoved)
	{
		TimerMap.rehash(0);
	}
	for (const FPendingTimerCall& Call : Pending)
	{
		// An earlier callback of this pass may have destroyed the instance (or its slot may hold another one by
		// now): a stale handle gets no call.
		if (IsValidHandle(Call.Handle))
		{
			bNoApplyRootMotionSeen = false;
			Call.Data.Call(Call.Handle);
		}
	}
}
