// The per-second traffic counters of one network service (GraphQL client, UDP transport, content delivery):
// messages and bytes each way, added to from any thread, zeroed by a 1-second looping timer on the owner's world,
// beside totals that are never zeroed. Additions and the reset are atomic per counter; the timer is set and
// cleared on the game thread (StartResetTimer may be called from any thread).
#pragma once

#include "CoreMinimal.h"
#include "Engine/TimerHandle.h"

#include <atomic>

class UObject;

struct FTrafficCounts
{
	int32 MessagesSent = 0;
	int32 BytesSent = 0;
	int32 MessagesReceived = 0;
	int32 BytesReceived = 0;
};

struct FTrafficTotals
{
	int64 MessagesSent = 0;
	int64 BytesSent = 0;
	int64 MessagesReceived = 0;
	int64 BytesReceived = 0;
};

class FTrafficCounters
{
public:
	// One message (request, datagram) and its bytes; byte counts beyond int32 saturate.
	void AddSent(int64 Bytes);
	void AddReceived(int64 Bytes);

	FTrafficCounts GetPerSecond() const;
	FTrafficTotals GetTotals() const;
	void ResetPerSecond();

	// Arms the 1-second reset on Owner's world through a game-thread task; re-arming keeps one timer. Owner is
	// the object this belongs to: the timer stops firing once it is gone.
	void StartResetTimer(UObject* Owner);
	// Game thread.
	void StopResetTimer(UObject* Owner);
	bool IsResetTimerActive(const UObject* Owner) const;

private:
	std::atomic<int32> MessagesSent{0};
	std::atomic<int32> BytesSent{0};
	std::atomic<int32> MessagesReceived{0};
	std::atomic<int32> BytesReceived{0};
	std::atomic<int64> TotalMessagesSent{0};
	std::atomic<int64> TotalBytesSent{0};
	std::atomic<int64> TotalMessagesReceived{0};
	std::atomic<int64> TotalBytesReceived{0};
	FTimerHandle ResetTimerHandle; // game thread only
};
