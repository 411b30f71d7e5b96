// Runs the two long-running message tasks between the game session's queues and the network: the sender takes
// frames off the outgoing queue and sends them through the UDP transport, the receiver takes datagrams off the
// incoming queue and hands them to the message parser. Started once from PostSubsystemInit, stopped and joined in
// Deinitialize (game thread); the loops run on threads of their own.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"

#include <atomic>

class UGameSessionSubsystem;
class UMessageBufferPoolSubsystem;
class UNetworkMessageParser;
class UUDPSubsystem;

class UWorkerThreadsSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UWorkerThreadsSubsystem, UGameInstanceSubsystem)

public:
	// Longest an idle loop sleeps before it looks at its queue again without being woken (an enqueue or a stop
	// wakes it at once, so this only bounds the cost of a lost wake-up).
	static constexpr uint32 IdleWaitMs = 50;

	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;

	bool AreMessageTasksRunning() const { return bMessageTasksRunning.load(); }
	// Pairs of loops started so far (at most one per game instance).
	int32 GetNumLoopStarts() const { return NumLoopStarts; }

private:
	void RunSenderLoop();
	void RunReceiverLoop();

	std::atomic<bool> bMessageTasksRunning{false};
	TWeakObjectPtr<UMessageBufferPoolSubsystem> BufferPoolSubsystem;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	TWeakObjectPtr<UNetworkMessageParser> NetworkMessageParser;
	TWeakObjectPtr<UUDPSubsystem> UDPSubsystem;
	// Game thread only.
	int32 NumLoopStarts = 0;
	UE::Tasks::FTask SenderTask;
	UE::Tasks::FTask ReceiverTask;
};
