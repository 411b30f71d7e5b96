// Lock-free FIFO of byte messages: any number of producers, exactly one consumer. The game session keeps one for
// outgoing frames (fed by every sending thread, drained by the sender task) and one for received datagrams (fed by
// the receive loops, drained by the receiver task). Enqueue from any thread; everything else on the consumer only,
// except Wake, which any thread may call.
#pragma once

#include "CoreTypes.h"
#include "HAL/CriticalSection.h"

#include <atomic>
#include <vector>

class FMessageQueue
{
public:
	FMessageQueue();
	~FMessageQueue();
	FMessageQueue(const FMessageQueue&) = delete;
	FMessageQueue& operator=(const FMessageQueue&) = delete;

	// Copies exactly the caller's bytes into a node of its own; the caller keeps its array.
	void Enqueue(const std::vector<uint8>& Message);
	// Takes the caller's array as the node's own (for a frame built to its exact size).
	void Enqueue(std::vector<uint8>&& Message);

	// Moves the oldest message's storage into OutMessage (whatever OutMessage held is released). Leaves
	// OutMessage untouched and returns false when the queue is empty.
	bool Dequeue(std::vector<uint8>& OutMessage);

	// Consumer only: exact, so a following Dequeue succeeds exactly when this is false.
	bool IsEmpty() const;
	// Any thread: messages enqueued and not yet dequeued (a snapshot that may be stale at once).
	int64 Num() const { return Count.load(std::memory_order_acquire); }

	// Blocks the consumer until a message is queued, Wake is called, or MaxWaitMs pass. The timeout bounds the
	// cost of a wake-up lost to any race the flag handshake does not cover.
	void WaitForMessage(uint32 MaxWaitMs);

	// Releases a waiting consumer (used when the consumer is told to stop).
	void Wake();

private:
	struct FNode;
	void Link(FNode* Node);

	struct FNode
	{
		std::atomic<FNode*> Next{nullptr};
		std::vector<uint8> Message;
	};

	// Producers swap themselves in here; the newest node.
	std::atomic<FNode*> Head;
	// The consumer's dummy node: the oldest message is the one after it. Consumer only.
	FNode* Tail;

	std::atomic<int64> Count{0};
	// Set by a consumer about to sleep, so producers signal only when someone may be waiting.
	std::atomic<bool> bConsumerWaiting{false};
	FEvent MessageEvent{EEventMode::AutoReset};
};
