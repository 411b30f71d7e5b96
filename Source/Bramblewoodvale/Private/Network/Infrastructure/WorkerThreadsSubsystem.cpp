/*
 * Runs two long-lived tasks that move messages between the session's queues and the network: one
 * takes outgoing frames to the UDP subsystem, the other hands incoming ones to the parser. Both
 * wait on their queue when it is empty and take a pooled buffer before dequeuing.
 * PostSubsystemInit starts them once all four sibling subsystems are found, and Deinitialize stops
 * and joins them.
 */
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"

#include "Engine/GameInstance.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"

IMPLEMENT_CLASS(UWorkerThreadsSubsystem);

namespace
{
// Slept after each handled message, which holds a loop to roughly 1000 messages per second at
// most.
constexpr float HandledMessagePause = 0.001f;
}

void UWorkerThreadsSubsystem::PostSubsystemInit()
{
	// Each queue allows exactly one consumer, so a second wiring must not start a second pair of loops.
	if (SenderTask.IsValid() || ReceiverTask.IsValid())
	{
		return;
	}
	UGameInstance* GameInstance = GetGameInstance();
	UMessageBufferPoolSubsystem* Pool = UGameInstance::GetSubsystem<UMessageBufferPoolSubsystem>(GameInstance);
	UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GameInstance);
	UUDPSubsystem* UDP = UGameInstance::GetSubsystem<UUDPSubsystem>(GameInstance);
	BufferPoolSubsystem = Pool;
	GameSessionSubsystem = Session;
	NetworkMessageParser = Parser;
	UDPSubsystem = UDP;
	if (Pool == nullptr || Session == nullptr || Parser == nullptr || UDP == nullptr)
	{
		return;
	}
	// Must be set before the launches, or a loop could read false on its first test and end at
	// once.
	bMessageTasksRunning.store(true);
	++NumLoopStarts;
	SenderTask = UE::Tasks::Launch(
		"MessageSenderThread", [this]() { RunSenderLoop(); }, UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
	ReceiverTask = UE::Tasks::Launch(
		"MessageReceiverThread", [this]() { RunReceiverLoop(); }, UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
}

void UWorkerThreadsSubsystem::Deinitialize()
{
	// The flag is cleared before the wake-up; the other way round, a woken loop could still see
	// true and go back to waiting. The joins must finish before teardown goes on, because both
	// loops use this.
	bMessageTasksRunning.store(false);
	if (TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin())
	{
		Session->WakeMessageConsumers();
	}
	SenderTask.Wait();
	ReceiverTask.Wait();
	Super::Deinitialize();
}

void UWorkerThreadsSubsystem::RunSenderLoop()
{
	// The strong references are held for the whole loop, so these subsystems stay alive until it
	// returns.
	const TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	const TStrongObjectPtr<UMessageBufferPoolSubsystem> Pool = BufferPoolSubsystem.Pin();
	const TStrongObjectPtr<UUDPSubsystem> UDP = UDPSubsystem.Pin();
	if (!Session || !Pool || !UDP)
	{
		return;
	}
	while (bMessageTasksRunning.load())
	{
		if (!Session->HasPendingOutgoingMessages())
		{
			Session->WaitForOutgoingMessages(IdleWaitMs);
			continue;
		}
		// With no free buffer the message stays in the queue and is tried again after the pause.
		if (std::vector<uint8>* Buffer = Pool->AcquireBuffer())
		{
			Session->DequeueOutgoingMessage(*Buffer);
			// On success SendBuffer has taken over the buffer and returned it to the pool;
			// releasing it here too would give it back twice. On failure it is still owned by this
			// loop.
			if (!UDP->SendBuffer(Buffer))
			{
				Pool->ReleaseBuffer(Buffer);
			}
		}
		FPlatformProcess::Sleep(HandledMessagePause);
	}
}

void UWorkerThreadsSubsystem::RunReceiverLoop()
{
	const TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	const TStrongObjectPtr<UMessageBufferPoolSubsystem> Pool = BufferPoolSubsystem.Pin();
	const TStrongObjectPtr<UNetworkMessageParser> Parser = NetworkMessageParser.Pin();
	if (!Session || !Pool || !Parser)
	{
		return;
	}
	while (bMessageTasksRunning.load())
	{
		if (!Session->HasPendingIncomingMessages())
		{
			Session->WaitForIncomingMessages(IdleWaitMs);
			continue;
		}
		if (std::vector<uint8>* Buffer = Pool->AcquireBuffer())
		{
			Session->DequeueIncomingMessage(*Buffer);
			Parser->ParseMessage(*Buffer);
		}
		FPlatformProcess::Sleep(HandledMessagePause);
	}
}
