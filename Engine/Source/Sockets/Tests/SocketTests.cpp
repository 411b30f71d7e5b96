/*
 * Exercises address parsing and printing, then real datagram traffic between two sockets on the
 * loopback interface. The anonymous-namespace helpers build sockets that return themselves to the
 * subsystem and addresses whose port 0 leaves the choice to the system. The fixture binds a
 * receiver and a sender that way for each address family and skips the test where the family has
 * no loopback. Failures are checked in two steps: the call gives false, then the last error is
 * read on the same thread, before another socket call can replace it.
 */
#include "SocketSubsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
using FSocketPtr = std::unique_ptr<FSocket, void (*)(FSocket*)>;

ISocketSubsystem& Subsystem()
{
	ISocketSubsystem* Found = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	EXPECT_NE(Found, nullptr);
	return *Found;
}

// A refused creation gives a null pointer, for which unique_ptr runs no deleter. The deleter looks
// the subsystem up again when the socket is released, so a socket must not go out of scope while
// SetAvailableForTesting(false) is in force.
FSocketPtr MakeSocket(ESocketProtocolFamily Family, const char* Description = "Test Socket")
{
	return FSocketPtr(Subsystem().CreateSocket(NAME_DGram, Description, Family),
		[](FSocket* Socket) { ISocketSubsystem::Get()->DestroySocket(Socket); });
}

std::shared_ptr<FInternetAddr> Loopback(ESocketProtocolFamily Family, int32 Port)
{
	auto Address = Subsystem().CreateInternetAddr(Family);
	Address->SetLoopbackAddress();
	Address->SetPort(Port);
	return Address;
}

// A socket bound to loopback on a free port.
FSocketPtr BoundLoopback(ESocketProtocolFamily Family)
{
	FSocketPtr Socket = MakeSocket(Family);
	if (Socket && !Socket->Bind(*Loopback(Family, 0)))
	{
		// Destroys the socket whose bind failed, so callers test a single condition: null means no
		// usable loopback socket, whether creation or binding failed.
		Socket.reset();
	}
	return Socket;
}

// Counts upwards from Seed and wraps after 255, so a shifted or mixed-up payload shows: Bytes(5,
// 200) holds 200 to 204, and Bytes(1200, 7) reaches 0 again at index 249.
std::vector<uint8> Bytes(int32 Count, uint8 Seed = 0)
{
	std::vector<uint8> Result(static_cast<size_t>(Count));
	std::iota(Result.begin(), Result.end(), Seed);
	return Result;
}

class LoopbackSockets : public ::testing::TestWithParam<ESocketProtocolFamily>
{
protected:
	void SetUp() override
	{
		Receiver = BoundLoopback(GetParam());
		Sender = BoundLoopback(GetParam());
		if (!Receiver || !Sender)
		{
			// A skip raised in SetUp also keeps the test body from running, so the tests may use
			// both sockets without null checks.
			GTEST_SKIP() << "no loopback for " << LexToString(GetParam());
		}
		// The port can be read only now: the receiver was bound with port 0 and the system chose
		// the real one.
		ReceiverAddress = Loopback(GetParam(), Receiver->GetPortNo());
	}

	// Blocks until a datagram (or error) is waiting; bounded so a lost datagram fails instead of hanging.
	bool WaitForData(FSocket& Socket) { return Socket.Wait(ESocketWaitConditions::WaitForRead, 10.0); }

	// A unique_ptr with a function pointer as deleter has no default constructor, hence the
	// explicit null pair. Assigning the result of BoundLoopback in SetUp replaces the deleter
	// along with the pointer.
	FSocketPtr Receiver{nullptr, nullptr};
	FSocketPtr Sender{nullptr, nullptr};
	std::shared_ptr<FInternetAddr> ReceiverAddress;
};
} // namespace

TEST(SocketSubsystem, AnswersToThePlatformNamesOnly)
{
	ISocketSubsystem* Default = ISocketSubsystem::Get();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(ISocketSubsystem::Get("WINDOWS"), Default);
	EXPECT_EQ(ISocketSubsystem::Get("windows"), Default);
	EXPECT_EQ(ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM), Default);
	EXPECT_EQ(ISocketSubsystem::Get("STEAM"), nullptr);
	// Get gives null for a name that worked a moment ago. The switch must be turned back on before
	// anything else here, since the later tests and the socket deleter go through Get as well.
	ISocketSubsystem::SetAvailableForTesting(false);
	EXPECT_EQ(ISocketSubsystem::Get("WINDOWS"), nullptr);
	ISocketSubsystem::SetAvailableForTesting(true);
	EXPECT_EQ(ISocketSubsystem::Get("WINDOWS"), Default);

	EXPECT_EQ(Default->GetDefaultSocketProtocolFamily(), ESocketProtocolFamily::IPv4);
	EXPECT_EQ(Default->CreateSocket(NAME_Stream, "Stream", ESocketProtocolFamily::IPv4), nullptr);
	EXPECT_EQ(Default->GetLastErrorCode(), SE_ESOCKTNOSUPPORT);
	// None is resolved at creation: the socket reports IPv4, the default family, and not None.
	FSocketPtr Socket = MakeSocket(ESocketProtocolFamily::None, "UDP Socket V4");
	ASSERT_NE(Socket, nullptr);
	EXPECT_EQ(Socket->GetProtocol(), ESocketProtocolFamily::IPv4);
	EXPECT_EQ(Socket->GetDescription(), "UDP Socket V4");
	EXPECT_EQ(Socket->GetSocketType(), NAME_DGram);
}

TEST(InternetAddr, ParsesPrintsAndComparesAddresses)
{
	struct FCase
	{
		const char* Text;
		bool bValid;
		ESocketProtocolFamily Family;
		const char* Printed;
	};
	const std::vector<FCase> Cases = {
		{"1.2.3.4", true, ESocketProtocolFamily::IPv4, "1.2.3.4:7777"},
		{"127.0.0.1", true, ESocketProtocolFamily::IPv4, "127.0.0.1:7777"},
		{"::1", true, ESocketProtocolFamily::IPv6, "[::1]:7777"},
		{"[::1]", true, ESocketProtocolFamily::IPv6, "[::1]:7777"},
		{"2001:db8::ff00:42:8329", true, ESocketProtocolFamily::IPv6, "[2001:db8::ff00:42:8329]:7777"},
		{"::ffff:1.2.3.4", true, ESocketProtocolFamily::IPv6, "[::ffff:1.2.3.4]:7777"},
		{"", false, ESocketProtocolFamily::None, ""},
		{"1.2.3", false, ESocketProtocolFamily::None, ""},
		{"1.2.3.256", false, ESocketProtocolFamily::None, ""},
		{"1.2.3.4:80", false, ESocketProtocolFamily::None, ""},
		{"localhost", false, ESocketProtocolFamily::None, ""},
		{":::", false, ESocketProtocolFamily::None, ""},
		{"1.2.3.4\n", false, ESocketProtocolFamily::None, ""},
	};
	for (const FCase& Case : Cases)
	{
		// A fresh address for each case, so a refused text must leave the family at None, and such
		// an address prints as an empty string even when the port is asked for.
		FInternetAddr Address;
		Address.SetPort(7777);
		// Starts as the opposite of the expected result, so the check fails if SetIp leaves the
		// flag unwritten.
		bool bValid = !Case.bValid;
		Address.SetIp(Case.Text, bValid);
		EXPECT_EQ(bValid, Case.bValid) << Case.Text;
		EXPECT_EQ(Address.GetProtocolType(), Case.Family) << Case.Text;
		EXPECT_EQ(Address.ToString(true), Case.Printed) << Case.Text;
		EXPECT_EQ(Address.GetPort(), 7777) << Case.Text;
	}

	FInternetAddr Address;
	bool bValid = false;
	Address.SetIp("10.0.0.1", bValid);
	Address.SetIp("nonsense", bValid);
	EXPECT_FALSE(bValid);
	EXPECT_EQ(Address.ToString(false), "10.0.0.1"); // a refused text changes nothing
	uint32 Ip = 0;
	EXPECT_TRUE(Address.GetIp(Ip));
	// Host order puts the first number in the highest byte: 10 * 2^24 + 1 = 0x0A000001.
	EXPECT_EQ(Ip, 0x0A000001u);
	Address.SetPort(65535);
	Address.SetPort(65536); // out of range: kept, never wrapped to 0
	Address.SetPort(-1);
	EXPECT_EQ(Address.GetPort(), 65535);

	auto Any6 = Subsystem().CreateInternetAddr(ESocketProtocolFamily::IPv6);
	EXPECT_EQ(Any6->ToString(true), "[::]:0");
	auto Any4 = Subsystem().CreateInternetAddr();
	EXPECT_EQ(Any4->ToString(true), "0.0.0.0:0");
	// Both are any-addresses with port 0, so the family alone must make them unequal.
	EXPECT_NE(*Any4, *Any6);
	auto Copy = Any4->Clone();
	EXPECT_EQ(*Copy, *Any4);
	// Changing the clone leaves the original alone, and the port takes part in the comparison.
	Copy->SetPort(1);
	EXPECT_NE(*Copy, *Any4);
}

// Runs every LoopbackSockets test once per family. The lambda's result becomes the end of the test
// name, so LexToString must give distinct names made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Families, LoopbackSockets, ::testing::Values(ESocketProtocolFamily::IPv4, ESocketProtocolFamily::IPv6),
	[](const auto& Info) { return std::string(LexToString(Info.param)); });

TEST_P(LoopbackSockets, SendsAndReceivesWithTheSendersAddress)
{
	const std::vector<uint8> Payload = Bytes(1200, 7);
	int32 Sent = 0;
	ASSERT_TRUE(Sender->SendTo(Payload.data(), static_cast<int32>(Payload.size()), Sent, *ReceiverAddress));
	EXPECT_EQ(Sent, 1200);
	ASSERT_TRUE(WaitForData(*Receiver));
	uint32 Pending = 0;
	EXPECT_TRUE(Receiver->HasPendingData(Pending));
	EXPECT_EQ(Pending, 1200u);

	std::vector<uint8> Buffer(8192);
	// Created with the default family, IPv4, in both runs. RecvFrom has to replace the family as
	// well as the address, which the comparison below shows in the IPv6 run.
	auto Source = Subsystem().CreateInternetAddr();
	int32 Read = 0;
	ASSERT_TRUE(Receiver->RecvFrom(Buffer.data(), static_cast<int32>(Buffer.size()), Read, *Source));
	ASSERT_EQ(Read, 1200);
	EXPECT_TRUE(std::equal(Payload.begin(), Payload.end(), Buffer.begin()));
	EXPECT_EQ(Source->ToString(true), Loopback(GetParam(), Sender->GetPortNo())->ToString(true));
	EXPECT_FALSE(Receiver->HasPendingData(Pending));

	// Connected: Send and Recv without addresses, both ways.
	ASSERT_TRUE(Sender->Connect(*ReceiverAddress));
	// Both ends connect, because the receiver also replies with Send, which takes no destination.
	ASSERT_TRUE(Receiver->Connect(*Loopback(GetParam(), Sender->GetPortNo())));
	ASSERT_TRUE(Sender->Send(Payload.data(), 10, Sent));
	ASSERT_TRUE(WaitForData(*Receiver));
	ASSERT_TRUE(Receiver->Recv(Buffer.data(), 8192, Read));
	EXPECT_EQ(Read, 10);
	ASSERT_TRUE(Receiver->Send(Payload.data(), 3, Sent));
	ASSERT_TRUE(WaitForData(*Sender));
	ASSERT_TRUE(Sender->Recv(Buffer.data(), 8192, Read));
	EXPECT_EQ(Read, 3);
	FInternetAddr Peer;
	ASSERT_TRUE(Sender->GetPeerAddress(Peer));
	EXPECT_EQ(Peer, *ReceiverAddress);
}

TEST_P(LoopbackSockets, TruncatedDatagramsAreReportedAndConsumed)
{
	const std::vector<uint8> Long = Bytes(100);
	const std::vector<uint8> Next = Bytes(5, 200);
	int32 Sent = 0;
	ASSERT_TRUE(Sender->SendTo(Long.data(), 100, Sent, *ReceiverAddress));
	ASSERT_TRUE(Sender->SendTo(Next.data(), 5, Sent, *ReceiverAddress));
	ASSERT_TRUE(WaitForData(*Receiver));

	uint8 Small[10] = {};
	int32 Read = -1;
	auto Source = Subsystem().CreateInternetAddr();
	// Ten of the 100 bytes fit. The call fails yet still reports 10 and keeps bytes 0 to 9; the
	// other 90 are gone.
	EXPECT_FALSE(Receiver->RecvFrom(Small, sizeof(Small), Read, *Source));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EMSGSIZE);
	EXPECT_EQ(Read, 10);
	EXPECT_TRUE(std::equal(Small, Small + 10, Long.begin()));

	uint8 Buffer[64] = {};
	ASSERT_TRUE(WaitForData(*Receiver));
	ASSERT_TRUE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
	EXPECT_EQ(Read, 5);
	// The first datagram holds only 0 to 99, so 200 proves that its remainder was discarded and
	// the next read began at the second datagram.
	EXPECT_EQ(Buffer[0], 200);
}

TEST_P(LoopbackSockets, ZeroLengthDatagramsArriveButAreNotPendingData)
{
	int32 Sent = -1;
	// A null pointer is accepted when the count is 0, and an empty datagram is still sent.
	ASSERT_TRUE(Sender->SendTo(nullptr, 0, Sent, *ReceiverAddress));
	EXPECT_EQ(Sent, 0);
	const uint8 One = 42;
	ASSERT_TRUE(Sender->SendTo(&One, 1, Sent, *ReceiverAddress));
	ASSERT_TRUE(WaitForData(*Receiver));
	uint32 Pending = 99;
	// Only the datagram at the front counts: the result is false and the size 0 although a
	// one-byte datagram waits behind the empty one. Code that drains a socket on HasPendingData
	// alone would stop here.
	EXPECT_FALSE(Receiver->HasPendingData(Pending));
	EXPECT_EQ(Pending, 0u);

	uint8 Buffer[16] = {};
	int32 Read = -1;
	auto Source = Subsystem().CreateInternetAddr();
	ASSERT_TRUE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
	EXPECT_EQ(Read, 0);
	EXPECT_TRUE(Receiver->HasPendingData(Pending));
	EXPECT_EQ(Pending, 1u);
	ASSERT_TRUE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
	EXPECT_EQ(Read, 1);
	EXPECT_EQ(Buffer[0], 42);
}

TEST_P(LoopbackSockets, PortUnreachableSurfacesAsConnectionRefusedOnce)
{
	// A port nobody listens on: bind one, note it, close it.
	int32 DeadPort = 0;
	{
		FSocketPtr Gone = BoundLoopback(GetParam());
		ASSERT_NE(Gone, nullptr);
		DeadPort = Gone->GetPortNo();
	}
	// Once connected, the socket must report the refusal the same way with and without the extra
	// error reporting.
	for (bool bRecvErr : {false, true})
	{
		FSocketPtr Socket = BoundLoopback(GetParam());
		ASSERT_NE(Socket, nullptr);
		// Needed for the second RecvFrom below: on a blocking socket it would wait forever once
		// the error has been taken.
		ASSERT_TRUE(Socket->SetNonBlocking());
		ASSERT_TRUE(Socket->SetRecvErr(bRecvErr));
		ASSERT_TRUE(Socket->Connect(*Loopback(GetParam(), DeadPort)));
		const uint8 Byte = 1;
		int32 Sent = 0;
		ASSERT_TRUE(Socket->Send(&Byte, 1, Sent));
		// No datagram will come; the wait ends because a pending error counts as readable.
		ASSERT_TRUE(WaitForData(*Socket));
		uint8 Buffer[16];
		int32 Read = 0;
		auto Source = Subsystem().CreateInternetAddr();
		EXPECT_FALSE(Socket->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
		EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_ECONNREFUSED) << bRecvErr;
		// Reported once; the socket then reads as empty again and stays usable.
		EXPECT_FALSE(Socket->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
		EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EWOULDBLOCK) << bRecvErr;
		EXPECT_FALSE(Socket->Wait(ESocketWaitConditions::WaitForRead, 0.0)) << bRecvErr;
	}
}

TEST_P(LoopbackSockets, NonBlockingReceiveWouldBlock)
{
	ASSERT_TRUE(Receiver->SetNonBlocking(true));
	uint8 Buffer[16];
	int32 Read = -1;
	auto Source = Subsystem().CreateInternetAddr();
	EXPECT_FALSE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EWOULDBLOCK);
	// Read began at -1, so 0 shows that a failed receive still writes the count.
	EXPECT_EQ(Read, 0);
	EXPECT_STREQ(Subsystem().GetSocketError(), "SE_EWOULDBLOCK");
	// A wait of 0 seconds only polls: nothing to read, but room to send.
	EXPECT_FALSE(Receiver->Wait(ESocketWaitConditions::WaitForRead, 0.0));
	EXPECT_TRUE(Receiver->Wait(ESocketWaitConditions::WaitForWrite, 0.0));
}

TEST_P(LoopbackSockets, EachBufferSizeSetsItsOwnBuffer)
{
	// The receive buffer at the system's floor holds a few datagrams; the rest of a burst is dropped. Setting the
	// send buffer afterwards must leave the receive buffer as it is.
	int32 ReceiveSize = 0;
	ASSERT_TRUE(Receiver->SetReceiveBufferSize(1, ReceiveSize));
	// One byte is below what the system allows, so the size reported back is the one in force, not
	// the one requested.
	EXPECT_GT(ReceiveSize, 1);
	EXPECT_LT(ReceiveSize, 64 * 1024);
	int32 SendSize = 0;
	ASSERT_TRUE(Receiver->SetSendBufferSize(256 * 1024, SendSize));
	// The system may cap the request, so the check asks for a quarter of the 256 KiB.
	EXPECT_GE(SendSize, 64 * 1024);

	const std::vector<uint8> Payload = Bytes(1000);
	constexpr int32 Burst = 32;
	for (int32 Index = 0; Index < Burst; ++Index)
	{
		int32 Sent = 0;
		ASSERT_TRUE(Sender->SendTo(Payload.data(), static_cast<int32>(Payload.size()), Sent, *ReceiverAddress));
	}
	ASSERT_TRUE(WaitForData(*Receiver));
	// The loop below ends only when a receive fails, so an empty queue must give SE_EWOULDBLOCK
	// rather than block.
	ASSERT_TRUE(Receiver->SetNonBlocking());
	int32 Received = 0;
	uint8 Buffer[2048];
	int32 Read = 0;
	while (Receiver->Recv(Buffer, sizeof(Buffer), Read))
	{
		++Received;
	}
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EWOULDBLOCK);
	EXPECT_GE(Received, 1);
	// All 32 sends succeeded, since a datagram dropped at the receiver is no error for the sender.
	// Receiving the full burst would mean the receive buffer had grown along with the send buffer.
	EXPECT_LT(Received, Burst);

	FSocketPtr Closed = MakeSocket(GetParam());
	ASSERT_TRUE(Closed->Close());
	EXPECT_FALSE(Closed->SetReceiveBufferSize(4096, ReceiveSize));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EBADF);
}

TEST_P(LoopbackSockets, OversizedSendsFailWithMessageTooLong)
{
	// 70000 bytes exceed what UDP's 16-bit length field can express (65535), so no buffer setting
	// could make this send succeed.
	const std::vector<uint8> Huge(70000, 1);
	int32 Sent = -1;
	EXPECT_FALSE(Sender->SendTo(Huge.data(), static_cast<int32>(Huge.size()), Sent, *ReceiverAddress));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EMSGSIZE);
	EXPECT_EQ(Sent, 0);
}

TEST_P(LoopbackSockets, AddressesOfTheOtherFamilyAreRefused)
{
	const ESocketProtocolFamily Other =
		GetParam() == ESocketProtocolFamily::IPv4 ? ESocketProtocolFamily::IPv6 : ESocketProtocolFamily::IPv4;
	FSocketPtr Socket = MakeSocket(GetParam());
	EXPECT_FALSE(Socket->Bind(*Loopback(Other, 0)));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EAFNOSUPPORT);
	EXPECT_FALSE(Socket->Connect(*Loopback(Other, 9)));
	int32 Sent = 0;
	const uint8 Byte = 0;
	EXPECT_FALSE(Socket->SendTo(&Byte, 1, Sent, *Loopback(Other, 9)));
	// An address without a family is refused just like one of the wrong family.
	EXPECT_FALSE(Socket->Connect(FInternetAddr()));
}

TEST_P(LoopbackSockets, AddressReuseAllowsASecondBind)
{
	const int32 Port = Receiver->GetPortNo();
	// Frees a port that the system had just handed out, so the first bind below can take it.
	Receiver.reset();
	FSocketPtr First = MakeSocket(GetParam());
	FSocketPtr Second = MakeSocket(GetParam());
	ASSERT_TRUE(First->Bind(*Loopback(GetParam(), Port)));
	EXPECT_FALSE(Second->Bind(*Loopback(GetParam(), Port)));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EADDRINUSE);

	FSocketPtr ReusingFirst = MakeSocket(GetParam());
	FSocketPtr ReusingSecond = MakeSocket(GetParam());
	// First holds the port without address reuse and would block both binds below; sharing needs
	// the option on each socket, set before its bind.
	First.reset();
	ASSERT_TRUE(ReusingFirst->SetReuseAddr());
	ASSERT_TRUE(ReusingSecond->SetReuseAddr());
	EXPECT_TRUE(ReusingFirst->Bind(*Loopback(GetParam(), Port)));
	EXPECT_TRUE(ReusingSecond->Bind(*Loopback(GetParam(), Port)));
}

TEST_P(LoopbackSockets, AnyAddressBindingReceivesLoopbackTraffic)
{
	FSocketPtr Socket = MakeSocket(GetParam());
	auto Any = Subsystem().CreateInternetAddr(GetParam());
	Any->SetPort(0);
	ASSERT_TRUE(Socket->Bind(*Any));
	// Binding to port 0 made the system choose, and the sender needs the actual number.
	const int32 Port = Socket->GetPortNo();
	ASSERT_GT(Port, 0);
	const uint8 Byte = 9;
	int32 Sent = 0;
	ASSERT_TRUE(Sender->SendTo(&Byte, 1, Sent, *Loopback(GetParam(), Port)));
	ASSERT_TRUE(Socket->Wait(ESocketWaitConditions::WaitForRead, 10.0));
	uint8 Buffer[4];
	int32 Read = 0;
	ASSERT_TRUE(Socket->Recv(Buffer, sizeof(Buffer), Read));
	EXPECT_EQ(Read, 1);
}

TEST_P(LoopbackSockets, CloseWakesABlockedReceiverAndLaterCallsFail)
{
	std::atomic<bool> bStarted{false};
	std::atomic<bool> bReturned{false};
	std::atomic<int32> Error{SE_NO_ERROR};
	FSocket* Raw = Receiver.get();
	std::thread Blocked([&]() {
		uint8 Buffer[64];
		int32 Read = 0;
		FInternetAddr Source;
		// Set just before the call, so Close may come before or during the receive; both orders
		// must end in SE_EBADF.
		bStarted = true;
		const bool bReceived = Raw->RecvFrom(Buffer, sizeof(Buffer), Read, Source);
		// Read on this thread because the last error is kept per thread; the main thread would see
		// its own.
		Error = bReceived ? SE_NO_ERROR : ISocketSubsystem::Get()->GetLastErrorCode();
		bReturned = true;
	});
	while (!bStarted)
	{
		std::this_thread::yield();
	}
	// Whether the receiver is already blocked or not yet inside the call, it must come back with a failure.
	EXPECT_TRUE(Receiver->Close());
	// Returns only if Close woke the receive. The FSocket object itself stays alive until after
	// this join, as calls in progress require.
	Blocked.join();
	EXPECT_TRUE(bReturned.load());
	EXPECT_EQ(Error.load(), SE_EBADF);
	// A second Close reports failure instead of closing again.
	EXPECT_FALSE(Receiver->Close());
	uint32 Pending = 0;
	EXPECT_FALSE(Receiver->HasPendingData(Pending));
	int32 Sent = 0;
	const uint8 Byte = 0;
	EXPECT_FALSE(Receiver->SendTo(&Byte, 1, Sent, *ReceiverAddress));
	EXPECT_EQ(Subsystem().GetLastErrorCode(), SE_EBADF);
}

TEST_P(LoopbackSockets, ConcurrentSendReceiveAndClose)
{
	// A receive loop, a sender and a closer race; under the thread sanitizer this shows the locking of the
	// descriptor's lifetime. Every loop must end once the socket is closed.
	ASSERT_TRUE(Receiver->SetNonBlocking());
	std::atomic<bool> bStop{false};
	std::atomic<int32> Received{0};
	std::thread Loop([&]() {
		uint8 Buffer[256];
		FInternetAddr Source;
		while (!bStop)
		{
			int32 Read = 0;
			// The short wait keeps the loop turning when nothing arrives. A timeout leaves an
			// error other than SE_EBADF and the loop goes on; after Close, either call fails with
			// SE_EBADF and the thread returns.
			if (Receiver->Wait(ESocketWaitConditions::WaitForRead, 0.01) && Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, Source))
			{
				Received.fetch_add(1);
			}
			else if (ISocketSubsystem::Get()->GetLastErrorCode() == SE_EBADF)
			{
				return;
			}
		}
	});
	std::thread Send([&]() {
		const std::vector<uint8> Payload = Bytes(64);
		for (int32 Index = 0; Index < 2000 && !bStop; ++Index)
		{
			int32 Sent = 0;
			// The result is ignored: datagrams may be dropped, and sending continues after the
			// receiver has closed.
			Sender->SendTo(Payload.data(), 64, Sent, *ReceiverAddress);
		}
	});
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// Closes only after ten datagrams have arrived, so the close hits a busy receiver. The
	// deadline turns lost traffic into a failed check instead of an endless spin.
	while (Received.load() < 10 && std::chrono::steady_clock::now() < Deadline)
	{
		std::this_thread::yield();
	}
	Receiver->Close();
	// Joined before bStop is set, so the receive loop has to end through SE_EBADF from the closed
	// socket and not through the flag.
	Loop.join();
	bStop = true;
	// Both threads use the fixture's sockets and this function's locals by reference, so they must
	// be joined before the test returns.
	Send.join();
	EXPECT_GE(Received.load(), 10);
}
