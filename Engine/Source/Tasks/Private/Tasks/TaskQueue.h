// One priority's FIFO of queued tasks. Its storage only grows and is kept when the queue drains, so a pool in
// steady use pushes and pops without touching the heap (a deque frees and allocates its blocks as it moves).
// Guarded by the scheduler's lock.
#pragma once

#include "Tasks/Task.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace UE::Tasks::Private
{
class FTaskQueue
{
public:
	bool IsEmpty() const { return Head == Items.size(); }
	void Push(std::shared_ptr<FTaskState> Task)
	{
		if (Head > 0 && Items.size() == Items.capacity())
		{
			Items.erase(Items.begin(), Items.begin() + static_cast<std::ptrdiff_t>(Head));
			Head = 0;
		}
		Items.push_back(std::move(Task));
	}
	// Only when not empty.
	std::shared_ptr<FTaskState> Pop()
	{
		std::shared_ptr<FTaskState> Task = std::move(Items[Head]);
		if (++Head == Items.size())
		{
			Items.clear();
			Head = 0;
		}
		return Task;
	}

private:
	std::vector<std::shared_ptr<FTaskState>> Items;
	size_t Head = 0; // index of the oldest queued task
};
} // namespace UE::Tasks::Private
