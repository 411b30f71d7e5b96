/*
 * Drives the UDP transport against a relay on the loopback interface, from the JSON assignment
 * through signing, queueing, sending and receiving to timeout and shutdown. An assignment opens
 * the sockets and starts one receive loop, and its result is reported while the game thread is
 * pumped, so the tests wait for it before they send. Outgoing payloads become signed frames in the
 * session's queue and leave in pooled buffers; incoming datagrams end up in the session's other
 * queue. IPv6 is preferred, and much of the code checks when sending may move to IPv4 and when it
 * must not.
 */
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/RelayFrame.h"
#include "Network/NetworkTestFixtures.h"
#include "Tasks/Task.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"

#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <thread>

using NetworkTest::FLoopbackRelay;
using NetworkTest::FTestGameInstance;

namespace
{
std::shared_ptr<FJsonObject> Json(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	FJsonSerializer::Deserialize(std::string_view(Text), Object);
	return Object;
}

std::string Assignment(const std::string& Ip6Field, const std::string& Ip4Field, const std::string& PortField)
{
	std::string Fields;
	for (const std::string& Field : {Ip6Field, Ip4Field, PortField})
	{
		if (!Field.empty())
		{
			Fields += (Fields.empty() ? "" : ",") + Field;
		}
	}
	return R"({"data":{"serverWithLeastClients":{)" + Fields + "}}}";
}

// OpenSSL's one-shot HMAC, independent of how the transport keeps its signing contexts.
std::vector<uint8> ReferenceHmac(const std::vector<uint8>& Data, const std::string& Key)
{
	// A SHA-256 digest is 32 bytes, so the buffer fits exactly and needs no trimming to Length.
	std::vector<uint8> Digest(32);
	unsigned int Length = 0;
	HMAC(EVP_sha256(), Key.data(), static_cast<int>(Key.size()), Data.data(), Data.size(), Digest.data(), &Length);
	return Digest;
}

FInternetAddr LoopbackAddress(bool bIPv4, int32 Port)
{
	FInternetAddr Address(bIPv4 ? ESocketProtocolFamily::IPv4 : ESocketProtocolFamily::IPv6);
	Address.SetLoopbackAddress();
	Address.SetPort(Port);
	return Address;
}

// A game with session, buffer pool and UDP subsystem, plus a relay to talk to. Members are
// initialised in the order they are declared, so Game has to stay first: the three pointers after
// it are fetched from it.
class UDPTest : public ::testing::Test
{
protected:
	std::unique_ptr<FTestGameInstance> Game = MakeGame();
	UUDPSubsystem* UDP = Game->Get<UUDPSubsystem>();
	UGameSessionSubsystem* Session = Game->Get<UGameSessionSubsystem>();
	UMessageBufferPoolSubsystem* Pool = Game->Get<UMessageBufferPoolSubsystem>();
	FLoopbackRelay Relay;
	std::vector<bool> EndpointResults;
	int32 Timeouts = 0;

	// Static because it runs in a member initialiser, before the fixture is complete. Tests also
	// call it for further games whose sockets and queues are separate from the fixture's.
	static std::unique_ptr<FTestGameInstance> MakeGame()
	{
		auto Made = std::make_unique<FTestGameInstance>(std::vector<UClass*>{UGameSessionSubsystem::StaticClass(),
			UMessageBufferPoolSubsystem::StaticClass(), UUDPSubsystem::StaticClass()});
		Made->PostSubsystemInitAll();
		return Made;
	}

	void SetUp() override
	{
		ASSERT_TRUE(Relay.IsOpen());
		// This token and id 77 are the identity that frames are signed with until a test changes
		// it. Expected signatures further down rely on both values.
		Session->SetGameToken("relay-test-token");
		Session->SetGameTokenID(77);
		UDP->OnUDPEndpointSet.AddLambda([this](bool bSuccess) { EndpointResults.push_back(bSuccess); });
		UDP->OnUDPTimeout.AddLambda([this]() { ++Timeouts; });
	}

	// Delivers the assignment as the GraphQL client would and waits for OnUDPEndpointSet.
	bool Assign(const std::string& Text)
	{
		// Counting first lets a repeated assignment wait for its own result: with one result
		// already stored, the pump runs until there are two, rather than accepting the old one.
		const size_t Before = EndpointResults.size();
		UDP->HandleServerInfoResponse(Json(Text));
		EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return EndpointResults.size() > Before; }));
		// A failed EXPECT does not leave the function, so the size is checked again before back(),
		// which must not be called on an empty vector.
		return EndpointResults.size() > Before && EndpointResults.back();
	}
	bool AssignRelay() { return Assign(Relay.AssignmentJson()); }

	// Queues one payload and sends the frame the way the sender task does.
	bool SendPayload(const std::vector<uint8>& Payload)
	{
		if (!UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, Payload))
		{
			return false;
		}
		std::vector<uint8>* Buffer = Pool->AcquireBuffer();
		// One frame is taken from the queue, so the caller's payload is the one sent only if
		// nothing else was waiting there.
		Session->DequeueOutgoingMessage(*Buffer);
		// A successful send takes the buffer over and sees to its return to the pool. After a
		// failure it still belongs to the caller, who must release it or the pool loses it.
		if (!UDP->SendBuffer(Buffer))
		{
			Pool->ReleaseBuffer(Buffer);
			return false;
		}
		return true;
	}

	// Gives nullopt on timeout, so a datagram that was dropped fails the caller's comparison
	// instead of blocking for good.
	std::optional<std::vector<uint8>> NextIncoming(double TimeoutSeconds = 5.0)
	{
		if (!NetworkTest::PumpUntil([&]() { return Session->HasPendingIncomingMessages(); }, TimeoutSeconds))
		{
			return std::nullopt;
		}
		std::vector<uint8> Message;
		Session->DequeueIncomingMessage(Message);
		return Message;
	}
};
} // namespace

TEST_F(UDPTest, AssignmentCases)
{
	struct FCase
	{
		const char* Name;
		std::string Text;
		bool bSuccess;
		bool bV6;
		bool bV4;
		bool bUsingIPv4;
	};
	const std::string Port = "\"clientPort\":" + std::to_string(Relay.GetPort());
	// The flags are success, IPv6 socket, IPv4 socket and sending over IPv4. A missing "ip4" field
	// rejects the whole answer, while one that is present but unusable is tolerated as long as
	// "ip6" works. The port must be present, and 0, 65536 and -1 lie just outside the accepted
	// range.
	const std::vector<FCase> Cases = {
		{"both", Assignment(R"("ip6":"::1")", R"("ip4":"127.0.0.1")", Port), true, true, true, false},
		{"invalid ip6", Assignment(R"("ip6":"not an address")", R"("ip4":"127.0.0.1")", Port), true, false, true, true},
		{"no ip6", Assignment("", R"("ip4":"127.0.0.1")", Port), true, false, true, true},
		{"no ip4", Assignment(R"("ip6":"::1")", "", Port), false, false, false, false},
		{"invalid ip4 keeps ip6", Assignment(R"("ip6":"::1")", R"("ip4":"nope")", Port), true, true, false, false},
		{"ip4 socket cannot reach an IPv6 address", Assignment(R"("ip6":"::1")", R"("ip4":"::1")", Port), true, true, false, false},
		{"neither valid", Assignment(R"("ip6":"x")", R"("ip4":"y")", Port), false, false, false, false},
		{"no port", Assignment(R"("ip6":"::1")", R"("ip4":"127.0.0.1")", ""), false, false, false, false},
		{"port 0", Assignment(R"("ip6":"::1")", R"("ip4":"127.0.0.1")", R"("clientPort":0)"), false, false, false, false},
		{"port 65536", Assignment(R"("ip6":"::1")", R"("ip4":"127.0.0.1")", R"("clientPort":65536)"), false, false, false, false},
		{"port -1", Assignment(R"("ip6":"::1")", R"("ip4":"127.0.0.1")", R"("clientPort":-1)"), false, false, false, false},
		{"no data", R"({"errors":[{"path":["serverWithLeastClients"]}]})", false, false, false, false},
	};
	for (const FCase& Case : Cases)
	{
		// A new game for each case keeps sockets opened by one answer from counting for the next.
		auto CaseGame = MakeGame();
		UUDPSubsystem* CaseUDP = CaseGame->Get<UUDPSubsystem>();
		std::vector<bool> Results;
		CaseUDP->OnUDPEndpointSet.AddLambda([&Results](bool bSuccess) { Results.push_back(bSuccess); });
		CaseUDP->HandleServerInfoResponse(Json(Case.Text));
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Results.empty(); })) << Case.Name;
		// Comparing the whole list also catches a second report of the same answer.
		EXPECT_EQ(Results, std::vector<bool>{Case.bSuccess}) << Case.Name;
		EXPECT_EQ(CaseUDP->HasSocketV6(), Case.bV6) << Case.Name;
		EXPECT_EQ(CaseUDP->HasSocketV4(), Case.bV4) << Case.Name;
		EXPECT_EQ(CaseUDP->IsUsingIPv4(), Case.bUsingIPv4) << Case.Name;
		// Only the family in use has a running loop. In the case "both", the IPv4 socket is open
		// but its loop stays idle until sending moves there.
		EXPECT_EQ(CaseUDP->IsReceiveLoopV6Running(), Case.bV6 && !Case.bUsingIPv4) << Case.Name;
		EXPECT_EQ(CaseUDP->IsReceiveLoopV4Running(), Case.bUsingIPv4) << Case.Name;
	}
	std::vector<bool> NullResult;
	UDP->OnUDPEndpointSet.AddLambda([&NullResult](bool bSuccess) { NullResult.push_back(bSuccess); });
	// A null answer must still be reported as a failure, or whoever waits for the result would
	// wait forever.
	UDP->HandleServerInfoResponse(nullptr);
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !NullResult.empty(); }));
	EXPECT_FALSE(NullResult.front());
}

TEST_F(UDPTest, QueuesSignedFramesOnlyWithASocket)
{
	// No relay is assigned yet, so the message is refused and the queue stays empty.
	EXPECT_FALSE(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, {1, 2, 3}));
	EXPECT_FALSE(Session->HasPendingOutgoingMessages());
	ASSERT_TRUE(AssignRelay());

	const std::vector<uint8> Payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	ASSERT_TRUE(UDP->QueueOutgoingMessage(EMessageType::EVENT_NOTIFICATION_UDP, Payload));
	std::vector<uint8> Frame;
	Session->DequeueOutgoingMessage(Frame);
	const std::vector<uint8> Key = {'r', 'e', 'l', 'a', 'y', '-', 't', 'e', 's', 't', '-', 't', 'o', 'k', 'e', 'n'};
	EXPECT_EQ(Frame, *FRelayFrame::BuildClientFrame(50, Payload, Key, 77));
	// The frame is 5 bytes of header, 10 of payload and a 40-byte trailer made of a 32-byte
	// signature and an 8-byte id.
	EXPECT_EQ(Frame.size(), 55u);
}

// Sign-ins rewrite the identity on one thread while frames are signed on two others: every frame carries the
// signature of the token that belongs to the id in its trailer.
TEST_F(UDPTest, EveryFrameIsSignedWithTheTokenOfItsOwnSignIn)
{
	ASSERT_TRUE(AssignRelay());
	std::atomic<bool> bStop{false};
	std::thread Writer([this, &bStop]() {
		for (int64 Round = 1; !bStop.load(); ++Round)
		{
			// Token and id change in a single call, and ids run from 0 to 6. If a signer could see
			// the new token with the old id, the signature check below would count a mismatch.
			Session->SetSigningIdentity("token-" + std::to_string(Round % 7), Round % 7);
		}
	});
	const std::vector<uint8> Payload(164, 9);
	std::atomic<int32> Queued{0};
	auto Sign = [this, &Payload, &Queued]() {
		for (int32 Frame = 0; Frame < 4000; ++Frame)
		{
			Queued.fetch_add(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, Payload) ? 1 : 0);
		}
	};
	std::thread SignerA(Sign);
	std::thread SignerB(Sign);
	SignerA.join();
	SignerB.join();
	// The signers are joined before the writer is told to stop, so the identity keeps changing for
	// as long as frames are being signed.
	bStop.store(true);
	Writer.join();
	ASSERT_EQ(Queued.load(), 8000);

	std::unordered_map<int64, std::vector<uint8>> Expected;
	// Frames signed before the writer's first change still carry the identity from SetUp. The
	// signature covers the payload alone, so one reference per id is enough.
	Expected[77] = ReferenceHmac(Payload, "relay-test-token");
	for (int64 Id = 0; Id < 7; ++Id)
	{
		Expected[Id] = ReferenceHmac(Payload, "token-" + std::to_string(Id));
	}
	int32 Mismatched = 0;
	while (Session->HasPendingOutgoingMessages())
	{
		std::vector<uint8> Frame;
		Session->DequeueOutgoingMessage(Frame);
		ASSERT_EQ(Frame.size(), 5u + 164u + 40u);
		// The id is the last 8 bytes, at offset 5 + 164 + 32 = 201 of 209. The size check above
		// keeps this read and the signature comparison inside the frame.
		const int64 Id = static_cast<int64>(UFL_Serialization::ReadLittleEndian(Frame.data() + 5 + 164 + 32, 8));
		const auto Found = Expected.find(Id);
		if (Found == Expected.end() || !std::equal(Found->second.begin(), Found->second.end(), Frame.begin() + 5 + 164))
		{
			++Mismatched;
		}
	}
	EXPECT_EQ(Mismatched, 0);
}

TEST_F(UDPTest, SendsOnIPv6AndReturnsTheBuffer)
{
	ASSERT_TRUE(AssignRelay());
	ASSERT_TRUE(SendPayload({42}));
	// With 200 buffers free, the one used for this send is back in the pool.
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
	const std::optional<FLoopbackRelay::FDatagram> Received = Relay.Receive(false);
	ASSERT_TRUE(Received.has_value());
	// One payload byte makes 5 + 1 + 40 = 46 bytes. The first byte of the frame holds that size,
	// and the payload starts at index 5.
	EXPECT_EQ(Received->Bytes.size(), 46u);
	EXPECT_EQ(Received->Bytes[0], 46);
	EXPECT_EQ(Received->Bytes[5], 42);
	const FUDPNetworkStats Stats = UDP->GetUDPNetworkStats();
	EXPECT_EQ(Stats.MessagesSent, 1);
	EXPECT_EQ(Stats.BytesSent, 46);
}

TEST_F(UDPTest, ReceivesWholeOnIPv6AndStripsTheIPv4Trailer)
{
	ASSERT_TRUE(AssignRelay());
	const FInternetAddr ClientV6 = LoopbackAddress(false, UDP->GetLocalPortV6());
	ASSERT_TRUE(Relay.SendTo(false, std::vector<uint8>(40, 7), ClientV6));
	EXPECT_EQ(NextIncoming()->size(), 40u);

	auto V4Game = MakeGame();
	UUDPSubsystem* V4UDP = V4Game->Get<UUDPSubsystem>();
	UGameSessionSubsystem* V4Session = V4Game->Get<UGameSessionSubsystem>();
	// Leaving out "ip6" makes this second game use IPv4 from the start.
	V4UDP->HandleServerInfoResponse(Json(Assignment("", R"("ip4":"127.0.0.1")", "\"clientPort\":" + std::to_string(Relay.GetPort()))));
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return V4UDP->IsReceiveLoopV4Running(); }));
	const FInternetAddr ClientV4 = LoopbackAddress(true, V4UDP->GetLocalPortV4());
	// The last 32 bytes are cut only from datagrams longer than that: 40 leaves 8 and 33 leaves 1,
	// while 32 and 1 arrive whole. Each byte holds its own index, so cutting at the wrong end
	// would show.
	for (size_t Size : {40u, 32u, 33u, 1u})
	{
		std::vector<uint8> Datagram(Size);
		for (size_t Index = 0; Index < Size; ++Index)
		{
			Datagram[Index] = static_cast<uint8>(Index);
		}
		ASSERT_TRUE(Relay.SendTo(true, Datagram, ClientV4));
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return V4Session->HasPendingIncomingMessages(); })) << Size;
		std::vector<uint8> Queued;
		V4Session->DequeueIncomingMessage(Queued);
		const size_t Expected = Size > 32 ? Size - 32 : Size;
		EXPECT_EQ(Queued, std::vector<uint8>(Datagram.begin(), Datagram.begin() + Expected)) << Size;
	}
}

// A zero-length datagram, an ICMP refusal and an oversized datagram each cost one datagram, never the loop.
TEST_F(UDPTest, ReceiveLoopSurvivesBadDatagrams)
{
	ASSERT_TRUE(AssignRelay());
	const FInternetAddr Client = LoopbackAddress(false, UDP->GetLocalPortV6());

	// The empty datagram must not be queued: the next message read has to be the three bytes sent
	// after it.
	ASSERT_TRUE(Relay.SendTo(false, {}, Client));
	ASSERT_TRUE(Relay.SendTo(false, {1, 2, 3}, Client));
	EXPECT_EQ(NextIncoming(), (std::vector<uint8>{1, 2, 3}));

	// 9000 bytes is more than a frame may have. The datagram has to vanish entirely, as a
	// shortened remainder in the queue would be read before the 4.
	ASSERT_TRUE(Relay.SendTo(false, std::vector<uint8>(9000, 1), Client));
	ASSERT_TRUE(Relay.SendTo(false, {4}, Client));
	EXPECT_EQ(NextIncoming(), (std::vector<uint8>{4}));
	EXPECT_FALSE(Session->HasPendingIncomingMessages());

	// Nothing listens at the relay's IPv6 port any more: the next send draws ICMP port unreachable, which the
	// loop's next receive reports as a refused connection.
	const int32 RelayPort = Relay.GetPort();
	Relay.Close(false);
	std::vector<uint8>* Buffer = Pool->AcquireBuffer();
	*Buffer = {9, 9};
	// Either outcome is acceptable here, since the send only has to provoke the refusal. The
	// buffer is released just when the send failed and left it with the caller.
	if (!UDP->SendBuffer(Buffer))
	{
		Pool->ReleaseBuffer(Buffer);
	}
	NetworkTest::PumpFor(0.05);
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());

	ISocketSubsystem* Subsystem = ISocketSubsystem::Get();
	FSocket* Reopened = Subsystem->CreateSocket(NAME_DGram, "Reopened", ESocketProtocolFamily::IPv6);
	// Binding to the relay's old port makes the datagram come from the address the client was
	// assigned.
	ASSERT_TRUE(Reopened->Bind(LoopbackAddress(false, RelayPort)));
	int32 Sent = 0;
	const uint8 Byte = 5;
	ASSERT_TRUE(Reopened->SendTo(&Byte, 1, Sent, Client));
	EXPECT_EQ(NextIncoming(), (std::vector<uint8>{5}));
	Subsystem->DestroySocket(Reopened);
}

// With the relay's IPv6 port closed, each send draws an ICMP refusal that a later send reports; the receive loop
// may take some of them first, so these tests send until one is refused.
TEST_F(UDPTest, FailedIPv6SendMovesToIPv4UntilTheNextAssignment)
{
	ASSERT_TRUE(AssignRelay());
	Relay.Close(false);
	for (int32 Attempt = 0; Attempt < 2000 && !UDP->IsUsingIPv4(); ++Attempt)
	{
		// Each send must succeed, including the one that meets the refusal, because it carries on
		// over IPv4. The limit of 2000 stops the loop if no refusal ever arrives.
		ASSERT_TRUE(SendPayload({1}));
	}
	ASSERT_TRUE(UDP->IsUsingIPv4()) << "no send to the closed IPv6 port was refused";
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
	EXPECT_FALSE(UDP->IsReceiveLoopV6Running());
	EXPECT_TRUE(UDP->IsReceiveLoopV4Running());

	ASSERT_TRUE(SendPayload({0xAB}));
	std::optional<FLoopbackRelay::FDatagram> Received;
	// Payloads of 1 from the loop above may already wait at the relay's IPv4 socket, so they are
	// skipped until 0xAB turns up or a receive comes back empty.
	do
	{
		Received = Relay.Receive(true);
	} while (Received && Received->Bytes[5] != 0xAB);
	ASSERT_TRUE(Received.has_value());

	// Received datagrams now come through the IPv4 loop, trailer removed.
	ASSERT_TRUE(Relay.SendTo(true, std::vector<uint8>(40, 3), LoopbackAddress(true, UDP->GetLocalPortV4())));
	// Of the 40 bytes sent, the 32 of the trailer are removed and 8 remain.
	EXPECT_EQ(NextIncoming(), std::vector<uint8>(8, 3));

	// A new assignment starts from IPv6 again.
	ASSERT_TRUE(Relay.Reopen(false));
	ASSERT_TRUE(AssignRelay());
	EXPECT_FALSE(UDP->IsUsingIPv4());
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());
	EXPECT_FALSE(UDP->IsReceiveLoopV4Running());
	ASSERT_TRUE(SendPayload({0xEF}));
	Received = Relay.Receive(false);
	ASSERT_TRUE(Received.has_value());
	EXPECT_EQ(Received->Bytes[5], 0xEF);
}

// An assignment whose "ip4" is unusable leaves only the IPv6 socket: a refused send is reported as failed and
// nothing moves, so the session goes on over IPv6 once the relay answers again.
TEST_F(UDPTest, IPv6OnlyRelaySurvivesARefusedSend)
{
	const std::string Answer = Assignment(R"("ip6":"::1")", R"("ip4":"nope")", "\"clientPort\":" + std::to_string(Relay.GetPort()));
	ASSERT_TRUE(Assign(Answer));
	ASSERT_FALSE(UDP->HasSocketV4());
	Relay.Close(false);
	bool bRefused = false;
	for (int32 Attempt = 0; Attempt < 2000 && !bRefused; ++Attempt)
	{
		// Without an IPv4 socket to move to, the refusal reaches the caller as a failed send, and
		// SendPayload gives the buffer back. That is why the pool is full again below.
		bRefused = !SendPayload({1});
	}
	ASSERT_TRUE(bRefused) << "no send to the closed IPv6 port was refused";
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
	EXPECT_FALSE(UDP->IsUsingIPv4());
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());

	ASSERT_TRUE(Relay.Reopen(false));
	ASSERT_TRUE(SendPayload({0xCD}));
	const std::optional<FLoopbackRelay::FDatagram> Received = Relay.Receive(false);
	ASSERT_TRUE(Received.has_value());
	EXPECT_EQ(Received->Bytes[5], 0xCD);
	ASSERT_TRUE(Relay.SendTo(false, {7}, LoopbackAddress(false, UDP->GetLocalPortV6())));
	EXPECT_EQ(NextIncoming(), (std::vector<uint8>{7}));

	// The same answer again opens the IPv6 socket and reports success.
	EXPECT_TRUE(Assign(Answer));
	EXPECT_FALSE(UDP->IsUsingIPv4());
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());
}

// The largest datagram the relay takes is 8192 bytes: a payload that cannot fit is refused when queued, and a
// frame too large for the socket fails alone without moving sending off IPv6.
TEST_F(UDPTest, OversizedPayloadsAreRefusedAndNeverMoveSending)
{
	ASSERT_TRUE(AssignRelay());
	// A frame adds 45 bytes, so 8148 makes 8193, one too many, and 8147 makes exactly 8192. The
	// size 70000 would shrink to 4464 if it were cut to 16 bits, so it also covers a check made
	// after such a cut.
	for (size_t Size : {size_t(8148), size_t(70000)})
	{
		EXPECT_FALSE(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, std::vector<uint8>(Size, 1))) << Size;
	}
	EXPECT_FALSE(Session->HasPendingOutgoingMessages());

	ASSERT_TRUE(SendPayload(std::vector<uint8>(8147, 2)));
	std::optional<FLoopbackRelay::FDatagram> Received = Relay.Receive(false);
	ASSERT_TRUE(Received.has_value());
	EXPECT_EQ(Received->Bytes.size(), 8192u);

	std::vector<uint8>* Buffer = Pool->AcquireBuffer();
	// Filling the buffer by hand goes round the limit in the queue. 70000 bytes cannot fit in one
	// UDP datagram, so it is the socket that rejects them.
	Buffer->assign(70000, 3);
	EXPECT_FALSE(UDP->SendBuffer(Buffer));
	Pool->ReleaseBuffer(Buffer);
	EXPECT_FALSE(UDP->IsUsingIPv4());
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());
	ASSERT_TRUE(SendPayload({4}));
	Received = Relay.Receive(false);
	ASSERT_TRUE(Received.has_value());
	EXPECT_EQ(Received->Bytes[5], 4);
}

TEST_F(UDPTest, TimeoutUsesWholeSecondsOfTheClock)
{
	FFakeClock Clock(1000000000ull);
	ASSERT_TRUE(AssignRelay());
	EXPECT_EQ(UDP->GetTimeSinceLastMessage(), 0.0f);

	UDP->StartTimeoutMonitoring(5.5f);
	EXPECT_TRUE(UDP->IsTimeoutTimerActive());
	Clock.Advance(1.2345);
	// The time is cut to milliseconds, not rounded: 1.2345 gives 1.234.
	EXPECT_FLOAT_EQ(UDP->GetTimeSinceLastMessage(), 1.234f);
	Clock.Advance(5.9 - 1.2345);
	// 5.9 seconds count as 5 whole ones, which is below the limit of 5.5. Comparing the exact time
	// would already report a timeout here.
	UDP->CheckTimeout();
	EXPECT_EQ(Timeouts, 0);

	// A limit of 5.0 is reached at 5 whole seconds, so a wait of 5.9 is now enough.
	UDP->StartTimeoutMonitoring(5.0f);
	Clock.Advance(5.9);
	// The 5-second timer, driven by the world, makes the check.
	Game->TickWorld(5.0f);
	EXPECT_EQ(Timeouts, 1);
	// A timeout takes the whole connection down: both sockets, the receive loop and both timers
	// go, and new messages are refused.
	EXPECT_FALSE(UDP->HasSocketV6());
	EXPECT_FALSE(UDP->HasSocketV4());
	EXPECT_FALSE(UDP->IsReceiveLoopV6Running());
	EXPECT_FALSE(UDP->IsTimeoutTimerActive());
	EXPECT_FALSE(UDP->IsStatsTimerActive());
	EXPECT_FALSE(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, {1}));

	// A frame still queued from before finds no socket: it fails without moving to IPv4.
	std::vector<uint8>* Buffer = Pool->AcquireBuffer();
	*Buffer = {1};
	EXPECT_FALSE(UDP->SendBuffer(Buffer));
	Pool->ReleaseBuffer(Buffer);
	EXPECT_FALSE(UDP->IsUsingIPv4());

	// A further check after the timeout must not report it a second time.
	UDP->CheckTimeout();
	EXPECT_EQ(Timeouts, 1);
}

TEST_F(UDPTest, StatisticsTimerRunsWhicheverSocketOpens)
{
	UDP->HandleServerInfoResponse(Json(Assignment("", R"("ip4":"127.0.0.1")", "\"clientPort\":" + std::to_string(Relay.GetPort()))));
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return UDP->IsStatsTimerActive(); }));
	ASSERT_TRUE(SendPayload({1}));
	EXPECT_EQ(UDP->GetUDPNetworkStats().MessagesSent, 1);
	// One second of world time runs the statistics timer, which clears the interval counters. The
	// traffic totals are kept apart and still show the message.
	Game->TickWorld(1.0f);
	EXPECT_EQ(UDP->GetUDPNetworkStats().MessagesSent, 0);
	EXPECT_EQ(UDP->GetTrafficTotals().MessagesSent, 1);
}

TEST_F(UDPTest, ReassignmentReplacesSocketsAndLoops)
{
	ASSERT_TRUE(AssignRelay());
	for (int32 Round = 0; Round < 5; ++Round)
	{
		ASSERT_TRUE(AssignRelay());
		EXPECT_TRUE(UDP->IsReceiveLoopV6Running());
		// The local port is read again in each round because new sockets may get another one. The
		// round number as payload shows that the message belongs to this round.
		ASSERT_TRUE(Relay.SendTo(false, {static_cast<uint8>(Round)}, LoopbackAddress(false, UDP->GetLocalPortV6())));
		EXPECT_EQ(NextIncoming(), (std::vector<uint8>{static_cast<uint8>(Round)}));
	}
}

TEST_F(UDPTest, ShutdownStopsAndJoinsTheLoops)
{
	ASSERT_TRUE(AssignRelay());
	EXPECT_TRUE(UDP->IsReceiveLoopV6Running());
	Game->Shutdown();
	EXPECT_FALSE(UDP->IsReceiveLoopV6Running());
	EXPECT_FALSE(UDP->IsReceiveLoopV4Running());
	EXPECT_FALSE(UDP->HasSocketV6());
	EXPECT_FALSE(UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, {1}));
}

// Assignments, sends and shutdown racing from several threads (run under the thread sanitizer).
TEST_F(UDPTest, ConcurrentAssignmentSendAndShutdown)
{
	ASSERT_TRUE(AssignRelay());
	std::atomic<bool> bStop{false};
	std::thread Sender([this, &bStop]() {
		while (!bStop.load())
		{
			// Messages are refused while no socket is open between two assignments, and the thread
			// then simply tries again.
			if (UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, {1, 2}))
			{
				std::vector<uint8>* Buffer = Pool->AcquireBuffer();
				if (Buffer != nullptr)
				{
					Session->DequeueOutgoingMessage(*Buffer);
					if (!UDP->SendBuffer(Buffer))
					{
						Pool->ReleaseBuffer(Buffer);
					}
				}
			}
		}
	});
	const std::shared_ptr<FJsonObject> Answer = Json(Relay.AssignmentJson());
	std::thread Assigner([this, Answer]() {
		for (int32 Round = 0; Round < 20; ++Round)
		{
			// The results are not waited for, so assignments can overlap each other and the sends.
			UDP->HandleServerInfoResponse(Answer);
		}
	});
	// The assigner finishes first, so sending goes on through all 20 calls. Both threads have
	// ended before Shutdown, which then meets just the assignment work still under way, and no
	// loop may be left running after it.
	Assigner.join();
	bStop.store(true);
	Sender.join();
	Game->Shutdown();
	EXPECT_FALSE(UDP->IsReceiveLoopV6Running());
}
