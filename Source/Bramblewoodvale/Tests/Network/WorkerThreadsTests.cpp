/*
 * Runs the real message loops against a loopback relay to check how they carry messages between
 * the session's queues and the outside. Outgoing frames leave the session queue for the UDP
 * socket, incoming datagrams leave it for the parser's handlers, and both need a buffer from the
 * shared pool. The loops start in PostSubsystemInit, which the fixture leaves to each test so that
 * a test can arrange things first. Work happens on other threads, so tests pump until a count is
 * reached instead of expecting it at once.
 */
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"
#include "Network/NetworkTestFixtures.h"
#include "Tasks/Task.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"

#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <mutex>

using NetworkTest::FLoopbackRelay;
using NetworkTest::FTestGameInstance;

namespace
{
// The worker subsystem together with the four others it needs before it starts a loop.
std::vector<UClass*> AllClasses()
{
	return {UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UNetworkMessageParser::StaticClass(),
		UUDPSubsystem::StaticClass(), UWorkerThreadsSubsystem::StaticClass()};
}

std::shared_ptr<FJsonObject> Json(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	FJsonSerializer::Deserialize(std::string_view(Text), Object);
	return Object;
}

class WorkerThreadsTest : public ::testing::Test
{
protected:
	FTestGameInstance Game{AllClasses()};
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
	UMessageBufferPoolSubsystem* Pool = Game.Get<UMessageBufferPoolSubsystem>();
	UNetworkMessageParser* Parser = Game.Get<UNetworkMessageParser>();
	UUDPSubsystem* UDP = Game.Get<UUDPSubsystem>();
	UWorkerThreadsSubsystem* Workers = Game.Get<UWorkerThreadsSubsystem>();
	FLoopbackRelay Relay;

	// Hands the relay's own description to the UDP subsystem in place of a server answer, then
	// pumps until the endpoint is reported as set. Frames sent before that have no destination.
	void AssignRelay()
	{
		bool bSet = false;
		UDP->OnUDPEndpointSet.AddLambda([&bSet](bool bSuccess) { bSet = bSuccess; });
		UDP->HandleServerInfoResponse(Json(Relay.AssignmentJson()));
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return bSet; }));
	}
};
} // namespace

TEST(WorkerThreadsMissing, NoTaskStartsWithoutAllFour)
{
	// The parser is the one left out; a single missing subsystem is enough to keep both loops from
	// starting.
	FTestGameInstance Game({UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UUDPSubsystem::StaticClass(),
		UWorkerThreadsSubsystem::StaticClass()});
	Game.PostSubsystemInitAll();
	UWorkerThreadsSubsystem* Workers = Game.Get<UWorkerThreadsSubsystem>();
	EXPECT_FALSE(Workers->AreMessageTasksRunning());
	EXPECT_EQ(Workers->GetNumLoopStarts(), 0);
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
	Session->EnqueueOutgoingMessage({1});
	NetworkTest::PumpFor(0.02);
	// Queuing works without the loops, but nothing takes the message out again.
	EXPECT_TRUE(Session->HasPendingOutgoingMessages());
}

TEST_F(WorkerThreadsTest, TenFramesLeaveInQueueOrder)
{
	Game.PostSubsystemInitAll();
	// The repeated call must change nothing: a second pair of loops would compete for the same
	// queues and could break the send order.
	Game.PostSubsystemInitAll();
	EXPECT_EQ(Workers->GetNumLoopStarts(), 1);
	ASSERT_TRUE(Workers->AreMessageTasksRunning());
	AssignRelay();
	for (uint8 Index = 0; Index < 10; ++Index)
	{
		ASSERT_TRUE(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, {Index}));
	}
	for (uint8 Index = 0; Index < 10; ++Index)
	{
		const std::optional<FLoopbackRelay::FDatagram> Received = Relay.Receive(false);
		ASSERT_TRUE(Received.has_value()) << int(Index);
		// The payload begins at byte 5, behind the type byte and four more, so the last datagram
		// must show 9 here.
		EXPECT_EQ(Received->Bytes[5], Index);
	}
	// The free count has to climb back to 200, which it cannot do if a sent frame keeps its
	// buffer.
	EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return Pool->GetNumFreeBuffers() == 200; }));
}

TEST_F(WorkerThreadsTest, UnsentFrameIsDroppedAndItsBufferReturned)
{
	Game.PostSubsystemInitAll();
	// No relay was assigned, so this frame cannot be sent. It must still leave the queue, or it
	// would block the frames behind it.
	Session->EnqueueOutgoingMessage({46, 0, 0, 0, 0});
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Session->GetNumPendingOutgoingMessages() == 0; }));
	EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return Pool->GetNumFreeBuffers() == 200; }));
}

TEST_F(WorkerThreadsTest, EmptyPoolHoldsDatagramsUntilABufferReturns)
{
	UNetworkTestOwner* Owner = NewObject<UNetworkTestOwner>();
	std::mutex Mutex;
	std::vector<uint8> Order;
	Game.PostSubsystemInitAll();
	Parser->RegisterMessageHandler(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP, Owner, [&](const std::vector<uint8>& Payload) {
		std::lock_guard Lock(Mutex);
		Order.push_back(Payload[0]);
	});
	std::vector<std::vector<uint8>*> Held;
	// Takes buffers until the pool answers null, and keeps each pointer so that it can be given
	// back later.
	while (std::vector<uint8>* Buffer = Pool->AcquireBuffer())
	{
		Held.push_back(Buffer);
	}
	for (uint8 Index = 0; Index < 3; ++Index)
	{
		// A frame built by hand: type 45, the value 1 in four little-endian bytes, then the index.
		// For index 2 the bytes are 45, 1, 0, 0, 0, 2.
		std::vector<uint8> Frame = {45};
		UFL_Serialization::AppendLittleEndian(Frame, 1, 4);
		Frame.push_back(Index);
		Session->EnqueueIncomingMessage(Frame);
	}
	NetworkTest::PumpFor(0.02);
	EXPECT_EQ(Session->GetNumPendingIncomingMessages(), 3);
	// One buffer must serve all three datagrams in turn, which works only if each use returns it
	// to the pool.
	Pool->ReleaseBuffer(Held.back());
	Held.pop_back();
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() {
		std::lock_guard Lock(Mutex);
		return Order.size() == 3;
	}));
	for (std::vector<uint8>* Buffer : Held)
	{
		Pool->ReleaseBuffer(Buffer);
	}
	// Comes before Order is read without its lock and before Owner is destroyed.
	Game.Shutdown();
	// Handlers run on their own tasks in no fixed order; each datagram arrives once.
	std::sort(Order.begin(), Order.end());
	EXPECT_EQ(Order, (std::vector<uint8>{0, 1, 2}));
	Owner->ConditionalBeginDestroy();
}

TEST_F(WorkerThreadsTest, ShutdownStopsBothLoops)
{
	Game.PostSubsystemInitAll();
	ASSERT_TRUE(Workers->AreMessageTasksRunning());
	Game.Shutdown();
	EXPECT_FALSE(Workers->AreMessageTasksRunning());
	Session->EnqueueIncomingMessage({1, 2, 3});
	Session->EnqueueOutgoingMessage({1, 2, 3});
	NetworkTest::PumpFor(0.02);
	EXPECT_TRUE(Session->HasPendingIncomingMessages());
	EXPECT_TRUE(Session->HasPendingOutgoingMessages());
	// After a shutdown a late init call must not bring the loops back, so the count stays at 1.
	Workers->PostSubsystemInit();
	EXPECT_EQ(Workers->GetNumLoopStarts(), 1);
}
