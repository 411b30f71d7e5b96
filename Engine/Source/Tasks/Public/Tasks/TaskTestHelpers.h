// Helpers for tests of code that hands results to the game thread: pump the game-thread queue on the calling
// (game) thread until a condition holds or a real-time timeout passes. Game thread only.
#pragma once

#include "CoreTypes.h"

#include <functional>

namespace UE::Tasks::Testing
{
// Pumps the game-thread queue and checks Condition after every pump, sleeping only until the next task is
// queued (at most a millisecond at a time). True as soon as Condition holds; false after TimeoutSeconds of
// real time, whatever a test clock says.
bool PumpGameThreadUntil(const std::function<bool()>& Condition, double TimeoutSeconds = 10.0);

// Pumps until the game-thread queue is empty or the timeout passes; true when it emptied.
bool PumpGameThreadUntilEmpty(double TimeoutSeconds = 10.0);
} // namespace UE::Tasks::Testing
