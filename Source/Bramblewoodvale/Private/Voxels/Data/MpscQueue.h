// Lock-free FIFO of values: any number of producers, one consumer at a time (callers serialise consumers
// themselves). Enqueue from any thread; Dequeue and IsEmpty on the consumer only.
#pragma once

#include <atomic>
#include <utility>

template <typename T>
class TMpscQueue
{
public:
	TMpscQueue() : Head(new FNode()), Tail(Head.load(std::memory_order_relaxed)) {}

	~TMpscQueue()
	{
		T Discard;
		while (Dequeue(Discard))
		{
		}
		delete Tail;
	}

	TMpscQueue(const TMpscQueue&) = delete;
	TMpscQueue& operator=(const TMpscQueue&) = delete;

	void Enqueue(T Value)
	{
		FNode* Node = new FNode();
		Node->Value = std::move(Value);
		FNode* Previous = Head.exchange(Node, std::memory_order_acq_rel);
		Previous->Next.store(Node, std::memory_order_release);
	}

	bool Dequeue(T& OutValue)
	{
		FNode* Next = Tail->Next.load(std::memory_order_acquire);
		if (Next == nullptr)
		{
			return false;
		}
		OutValue = std::move(Next->Value);
		delete Tail;
		Tail = Next;
		return true;
	}

	bool IsEmpty() const { return Tail->Next.load(std::memory_order_acquire) == nullptr; }

private:
	struct FNode
	{
		std::atomic<FNode*> Next{nullptr};
		T Value{};
	};

	// Producers swap themselves in here.
	std::atomic<FNode*> Head;
	// The consumer's end: a spent node whose successor is the oldest value.
	FNode* Tail;
};
