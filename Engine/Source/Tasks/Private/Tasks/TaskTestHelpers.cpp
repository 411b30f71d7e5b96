/*
 * Drives the game-thread queue from a loop until a condition holds or a deadline passes, sleeping
 * briefly between rounds. ProcessGameThreadTasks requires the game thread, so these helpers do
 * too.
 */
#include "Tasks/TaskTestHelpers.h"

#include "Async/TaskGraphInterfaces.h"

#include <algorithm>
#include <chrono>

namespace UE::Tasks::Testing
{
namespace
{
using FClock = std::chrono::steady_clock;

double SecondsUntil(FClock::time_point Deadline)
{
	return std::chrono::duration<double>(Deadline - FClock::now()).count();
}
} // namespace

bool PumpGameThreadUntil(const std::function<bool()>& Condition, double TimeoutSeconds)
{
	// Negative timeouts count as zero, and even then the queue is pumped and the condition tested
	// once.
	const FClock::time_point Deadline =
		FClock::now() + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(std::max(0.0, TimeoutSeconds)));
	FTaskGraphInterface& TaskGraph = FTaskGraphInterface::Get();
	for (;;)
	{
		TaskGraph.ProcessGameThreadTasks();
		if (Condition())
		{
			return true;
		}
		const double Remaining = SecondsUntil(Deadline);
		if (Remaining <= 0.0)
		{
			return false;
		}
		// The condition may turn true off the game thread, so wake up now and then even without tasks.
		TaskGraph.WaitForGameThreadTasks(std::min(Remaining, 0.001));
	}
}

bool PumpGameThreadUntilEmpty(double TimeoutSeconds)
{
	// Tasks that queue further tasks need several rounds: a chain of three takes three pumps
	// before the count reaches zero.
	return PumpGameThreadUntil([]() { return FTaskGraphInterface::Get().GetNumPendingGameThreadTasks() == 0; }, TimeoutSeconds);
}
} // namespace UE::Tasks::Testing
