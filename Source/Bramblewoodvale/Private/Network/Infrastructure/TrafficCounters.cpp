/*
 * Counts messages and bytes in atomics, once in counters that a timer clears each second and once
 * in running totals that the reset leaves alone. AddSent and AddReceived update both sets, and the
 * getters copy them out. The timer lives in the owner's world and is started through the game
 * thread.
 */
#include "Network/Infrastructure/TrafficCounters.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/World.h"
#include "TimerManager.h"

#include <algorithm>
#include <limits>

namespace
{
// Negative sizes become 0 and 3000000000 becomes 2147483647, instead of wrapping in the cast.
int32 Saturated(int64 Value)
{
	return static_cast<int32>(std::clamp<int64>(Value, 0, std::numeric_limits<int32>::max()));
}
} // namespace

void FTrafficCounters::AddSent(int64 Bytes)
{
	MessagesSent.fetch_add(1);
	BytesSent.fetch_add(Saturated(Bytes));
	TotalMessagesSent.fetch_add(1);
	TotalBytesSent.fetch_add(std::max<int64>(Bytes, 0));
}

void FTrafficCounters::AddReceived(int64 Bytes)
{
	MessagesReceived.fetch_add(1);
	BytesReceived.fetch_add(Saturated(Bytes));
	TotalMessagesReceived.fetch_add(1);
	TotalBytesReceived.fetch_add(std::max<int64>(Bytes, 0));
}

// Returns what has gathered since the last reset, not a finished second. The loads are separate,
// so a concurrent add may show up in one field and not yet in another.
FTrafficCounts FTrafficCounters::GetPerSecond() const
{
	FTrafficCounts Counts;
	Counts.MessagesSent = MessagesSent.load();
	Counts.BytesSent = BytesSent.load();
	Counts.MessagesReceived = MessagesReceived.load();
	Counts.BytesReceived = BytesReceived.load();
	return Counts;
}

FTrafficTotals FTrafficCounters::GetTotals() const
{
	FTrafficTotals Totals;
	Totals.MessagesSent = TotalMessagesSent.load();
	Totals.BytesSent = TotalBytesSent.load();
	Totals.MessagesReceived = TotalMessagesReceived.load();
	Totals.BytesReceived = TotalBytesReceived.load();
	return Totals;
}

void FTrafficCounters::ResetPerSecond()
{
	MessagesSent.exchange(0);
	BytesSent.exchange(0);
	MessagesReceived.exchange(0);
	BytesReceived.exchange(0);
}

void FTrafficCounters::StartResetTimer(UObject* Owner)
{
	// The task uses a raw this and relies on Owner being alive to prove that the counters are too,
	// so Owner must be the object that holds them.
	AsyncTask(ENamedThreads::GameThread, [this, WeakOwner = TWeakObjectPtr<UObject>(Owner)]() {
		UObject* Alive = WeakOwner.Get();
		UWorld* World = Alive ? Alive->GetWorld() : nullptr;
		if (World == nullptr)
		{
			return;
		}
		FTimerManager& Timers = World->GetTimerManager();
		// Repeated starts, such as one per opened socket, keep the running timer and its phase.
		if (!Timers.IsTimerActive(ResetTimerHandle))
		{
			Timers.SetTimer(
				ResetTimerHandle, Alive, [this]() { ResetPerSecond(); }, 1.0f, true, 1.0f);
		}
	});
}

void FTrafficCounters::StopResetTimer(UObject* Owner)
{
	if (UWorld* World = Owner ? Owner->GetWorld() : nullptr)
	{
		World->GetTimerManager().ClearTimer(ResetTimerHandle);
	}
	ResetTimerHandle.Invalidate();
}

bool FTrafficCounters::IsResetTimerActive(const UObject* Owner) const
{
	UWorld* World = Owner ? Owner->GetWorld() : nullptr;
	return World != nullptr && World->GetTimerManager().IsTimerActive(ResetTimerHandle);
}
