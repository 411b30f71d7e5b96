// FIFO queue of work for the game thread behind AsyncTask(ENamedThreads::GameThread, ...): any thread pushes,
// the game thread pumps it once per frame. Process singleton, never destroyed (late pushes from background
// threads during exit stay harmless).
#pragma once

#include "CoreTypes.h"
#include "Tasks/TaskFunction.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace UE::Tasks::Private
{
class FGameThreadQueue
{
public:
	static FGameThreadQueue& Get();

	void Push(std::string DebugName, FTaskFunction Function);
	int32 ProcessPending();
	int32 DiscardPending();
	int32 GetNumPending() const;
	bool WaitForPending(double TimeoutSeconds) const;

	void SetGameThread(std::thread::id Id) { GameThreadId.store(Id, std::memory_order_release); }
	bool IsGameThread() const { return GameThreadId.load(std::memory_order_acquire) == std::this_thread::get_id(); }

private:
	struct FEntry
	{
		std::string DebugName;
		FTaskFunction Function;
	};

	FGameThreadQueue() = default;

	std::atomic<std::thread::id> GameThreadId{};
	mutable std::mutex Mutex;
	mutable std::condition_variable Pushed; // signalled on every push; waits on Mutex
	std::deque<FEntry> Entries; // guarded by Mutex
};
} // namespace UE::Tasks::Private
