/*
 * Checks the session store that network threads share: the identity values, and the incoming and
 * outgoing message queues. Simple tests cover the starting values, the setters and what a dequeue
 * does to its target. The threaded tests then put the queues under many producers, check that
 * waiting consumers are woken, and read the identity while another thread rewrites it. Messages
 * and tokens carry their own numbers, so a lost, mixed or half-written value can be recognised
 * from its content.
 */
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using NetworkTest::FTestGameInstance;

namespace
{
class GameSessionTest : public ::testing::Test
{
protected:
	// Game must stay declared before Session, because members are initialised in that order and
	// Session is fetched from it.
	FTestGameInstance Game{{UGameSessionSubsystem::StaticClass()}, false};
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
};

// Producer and sequence fill the first 8 bytes and the rest is zero. The length varies from 8 to
// 24 bytes (sequence 20 gives 8 + 3 = 11), so bytes mixed from two messages are likely to differ
// in size too.
std::vector<uint8> Message(int32 Producer, int32 Sequence)
{
	std::vector<uint8> Bytes(8 + static_cast<size_t>(Sequence % 17));
	std::memcpy(Bytes.data(), &Producer, 4);
	std::memcpy(Bytes.data() + 4, &Sequence, 4);
	return Bytes;
}
} // namespace

TEST_F(GameSessionTest, StartsEmpty)
{
	ASSERT_NE(Session, nullptr);
	EXPECT_EQ(Session->GetMapID(), 0);
	EXPECT_EQ(Session->GetUserID(), 0);
	EXPECT_EQ(Session->GetGameTokenID(), 0);
	EXPECT_EQ(Session->GetGameToken(), "");
	EXPECT_EQ(Session->GetUUID(), "");
	EXPECT_FALSE(Session->HasPendingIncomingMessages());
	EXPECT_FALSE(Session->HasPendingOutgoingMessages());
	// Printing with nothing set must leave the session as it was.
	Session->PrintCounterValues();
	EXPECT_EQ(Session->GetGameToken(), "");
}

TEST_F(GameSessionTest, SettersAndSigningSnapshot)
{
	Session->SetMapID(7);
	Session->SetUserID(8);
	Session->SetGameTokenID(9);
	Session->SetGameToken("abc");
	Session->SetUUID("0123456789abcdef0123456789abcdef");
	EXPECT_EQ(Session->GetMapID(), 7);
	EXPECT_EQ(Session->GetUserID(), 8);
	// Token and id come back in one struct, so a signer never pairs values from two separate
	// reads.
	const UGameSessionSubsystem::FSigningIdentity Identity = Session->GetSigningIdentity();
	EXPECT_EQ(Identity.GameToken, "abc");
	EXPECT_EQ(Identity.GameTokenID, 9);
	EXPECT_EQ(Session->GetUUID(), "0123456789abcdef0123456789abcdef");
}

TEST_F(GameSessionTest, DequeueMovesStorageAndLeavesEmptyTargetAlone)
{
	std::vector<uint8> Target = {1, 2, 3};
	Target.reserve(8192);
	// With nothing queued, the target keeps its old bytes.
	Session->DequeueIncomingMessage(Target);
	EXPECT_EQ(Target, (std::vector<uint8>{1, 2, 3}));

	// An empty message still counts as a message: dequeuing it clears the target, unlike dequeuing
	// from an empty queue.
	Session->EnqueueIncomingMessage({});
	Session->EnqueueIncomingMessage({4, 5});
	EXPECT_TRUE(Session->HasPendingIncomingMessages());
	Session->DequeueIncomingMessage(Target);
	EXPECT_TRUE(Target.empty());
	Session->DequeueIncomingMessage(Target);
	EXPECT_EQ(Target, (std::vector<uint8>{4, 5}));
	EXPECT_EQ(Target.size(), 2u);
	EXPECT_FALSE(Session->HasPendingIncomingMessages());

	std::vector<uint8> Original = {9, 9, 9};
	EXPECT_TRUE(Session->EnqueueOutgoingMessage(Original));
	// Changing the caller's vector after the enqueue must not reach the queued bytes.
	Original[0] = 0;
	std::vector<uint8> Out;
	Session->DequeueOutgoingMessage(Out);
	EXPECT_EQ(Out, (std::vector<uint8>{9, 9, 9}));
}

// Many producers, one consumer: every message arrives once, whole, and each producer's messages in its order.
TEST_F(GameSessionTest, ManyProducersOneConsumer)
{
	constexpr int32 NumProducers = 8;
	constexpr int32 PerProducer = 5000;
	std::atomic<bool> bGo{false};
	std::vector<std::thread> Producers;
	for (int32 Producer = 0; Producer < NumProducers; ++Producer)
	{
		Producers.emplace_back([this, Producer, &bGo]() {
			// All producers spin until bGo is set, so they start together and really compete.
			while (!bGo.load())
			{
			}
			for (int32 Sequence = 0; Sequence < PerProducer; ++Sequence)
			{
				Session->EnqueueOutgoingMessage(Message(Producer, Sequence));
			}
		});
	}
	bGo.store(true);
	// Order is promised per producer only; messages of different producers may interleave freely.
	std::vector<int32> NextExpected(NumProducers, 0);
	int32 Received = 0;
	int32 Bad = 0;
	std::vector<uint8> Buffer;
	while (Received < NumProducers * PerProducer)
	{
		if (!Session->HasPendingOutgoingMessages())
		{
			// The queue is tested again after every wait, so it does not matter whether the wait
			// ended by a message or by its time limit.
			Session->WaitForOutgoingMessages(5);
			continue;
		}
		Session->DequeueOutgoingMessage(Buffer);
		int32 Producer = 0;
		int32 Sequence = 0;
		std::memcpy(&Producer, Buffer.data(), 4);
		std::memcpy(&Sequence, Buffer.data() + 4, 4);
		// The producer's range is checked first because it indexes NextExpected. After a bad
		// message the expected number stays put, so one gap also marks that producer's later
		// messages as bad.
		if (Producer < 0 || Producer >= NumProducers || Sequence != NextExpected[Producer] || Buffer != Message(Producer, Sequence))
		{
			++Bad;
		}
		else
		{
			++NextExpected[Producer];
		}
		// Counts bad messages too, so a damaged one does not keep the loop from ending.
		++Received;
	}
	for (std::thread& Thread : Producers)
	{
		Thread.join();
	}
	EXPECT_EQ(Bad, 0);
	EXPECT_FALSE(Session->HasPendingOutgoingMessages());
}

TEST_F(GameSessionTest, WaitEndsOnEnqueueAndOnWake)
{
	// The delay gives the main thread time to be waiting already when the message arrives.
	std::thread Producer([this]() {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		Session->EnqueueIncomingMessage({1});
	});
	// A long wait that the enqueue must cut short.
	const auto Start = std::chrono::steady_clock::now();
	while (!Session->HasPendingIncomingMessages())
	{
		Session->WaitForIncomingMessages(10000);
	}
	Producer.join();
	// Half of the 10-second wait: a wait that was not cut short would exceed it.
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));

	std::thread Waker([this]() {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		Session->WakeMessageConsumers();
	});
	const auto WakeStart = std::chrono::steady_clock::now();
	std::vector<uint8> Drain;
	// Removes the message left from the first half, so the wait below faces an empty queue and
	// only the wake call can end it early.
	Session->DequeueIncomingMessage(Drain);
	Session->WaitForIncomingMessages(10000);
	Waker.join();
	EXPECT_LT(std::chrono::steady_clock::now() - WakeStart, std::chrono::seconds(5));
}

// A token and its id are read as one pair while further sign-ins rewrite both.
TEST_F(GameSessionTest, SigningSnapshotNeverTearsUnderRewrites)
{
	std::atomic<bool> bStop{false};
	std::atomic<int64> Rounds{0};
	std::thread Writer([this, &bStop, &Rounds]() {
		for (int64 Round = 1; !bStop.load(); ++Round)
		{
			// The token text contains its id, which lets the reader check the pair without knowing
			// the current round.
			Session->SetSigningIdentity("token-" + std::to_string(Round), Round);
			// 32 copies of one letter, "b" in round 1, so two different letters in one value
			// reveal a half-finished write.
			Session->SetUUID(std::string(32, static_cast<char>('a' + Round % 6)));
			Rounds.store(Round);
		}
	});
	int32 Torn = 0;
	// Runs until there are at least 20000 reads and 2000 completed rounds, so neither thread can
	// finish before the other has really run.
	for (int32 Reads = 0; Reads < 20000 || Rounds.load() < 2000; ++Reads)
	{
		const UGameSessionSubsystem::FSigningIdentity Identity = Session->GetSigningIdentity();
		// Before the first round both parts are unset, which is fine. An empty token with a set id
		// is not, and counts as torn.
		const bool bUnset = Identity.GameToken.empty() && Identity.GameTokenID == 0;
		if (!bUnset && Identity.GameToken != "token-" + std::to_string(Identity.GameTokenID))
		{
			++Torn;
		}
		const std::string UUID = Session->GetUUID();
		if (!UUID.empty() && UUID != std::string(32, UUID[0]))
		{
			++Torn;
		}
	}
	bStop.store(true);
	Writer.join();
	EXPECT_EQ(Torn, 0);
}
