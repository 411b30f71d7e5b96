/*
 * Passes byte messages from many producer threads to one consumer through a linked list without
 * locks. Producers append at Head; the consumer alone touches Tail, a dummy node whose successor
 * holds the next message.
 */
#include "Network/Infrastructure/MessageQueue.h"

FMessageQueue::FMessageQueue()
{
	FNode* Dummy = new FNode();
	Head.store(Dummy, std::memory_order_relaxed);
	Tail = Dummy;
}

FMessageQueue::~FMessageQueue()
{
	FNode* Node = Tail;
	while (Node != nullptr)
	{
		FNode* Next = Node->Next.load(std::memory_order_relaxed);
		delete Node;
		Node = Next;
	}
}

void FMessageQueue::Enqueue(const std::vector<uint8>& Message)
{
	FNode* Node = new FNode();
	Node->Message = Message;
	Link(Node);
}

void FMessageQueue::Enqueue(std::vector<uint8>&& Message)
{
	FNode* Node = new FNode();
	Node->Message = std::move(Message);
	Link(Node);
}

void FMessageQueue::Link(FNode* Node)
{
	// Until Next is set below, the consumer cannot reach this node and may see the queue as empty.
	FNode* Previous = Head.exchange(Node, std::memory_order_acq_rel);
	// Sequentially consistent store and load pair with the consumer's flag store and emptiness check: either the
	// consumer sees this node or this producer sees the consumer waiting.
	Previous->Next.store(Node, std::memory_order_seq_cst);
	Count.fetch_add(1, std::memory_order_release);
	if (bConsumerWaiting.load(std::memory_order_seq_cst))
	{
		MessageEvent.Trigger();
	}
}

bool FMessageQueue::Dequeue(std::vector<uint8>& OutMessage)
{
	FNode* Popped = Tail->Next.load(std::memory_order_acquire);
	if (Popped == nullptr)
	{
		return false;
	}
	OutMessage = std::move(Popped->Message);
	std::vector<uint8>().swap(Popped->Message);
	FNode* OldDummy = Tail;
	// The popped node, now without its message, becomes the new dummy, so Tail is never null.
	Tail = Popped;
	delete OldDummy;
	Count.fetch_sub(1, std::memory_order_release);
	return true;
}

bool FMessageQueue::IsEmpty() const
{
	return Tail->Next.load(std::memory_order_acquire) == nullptr;
}

// May return without a message, after a timeout or Wake, so the caller must still check Dequeue's
// result.
void FMessageQueue::WaitForMessage(uint32 MaxWaitMs)
{
	bConsumerWaiting.store(true, std::memory_order_seq_cst);
	if (Tail->Next.load(std::memory_order_seq_cst) == nullptr)
	{
		MessageEvent.Wait(MaxWaitMs);
	}
	bConsumerWaiting.store(false, std::memory_order_relaxed);
}

void FMessageQueue::Wake()
{
	MessageEvent.Trigger();
}
