/*
 * Feeds hand-built datagrams to the message parser and checks which payloads reach the registered
 * handlers and whether every buffer comes back. The fixture registers one recorder for five
 * message types; Parse copies a datagram into a pooled buffer and hands it over. Delivery can
 * happen later than the call, so tests pump until the expected count or wait for the tasks to go
 * idle before they judge that nothing came.
 */
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/NetworkTestFixtures.h"
#include "Tasks/Task.h"

#include <gtest/gtest.h>

#include <mutex>

using NetworkTest::FTestGameInstance;

namespace
{
// Builds one type byte, a 4-byte little-endian length, the payload and optional filler. Length is
// independent of PayloadBytes, so a frame can lie about its size. Datagram(45, 200, 200, 40) gives
// 1 + 4 + 200 + 40 = 245 bytes.
std::vector<uint8> Datagram(uint8 Type, uint32 Length, size_t PayloadBytes, size_t Trailing = 0)
{
	std::vector<uint8> Bytes = {Type};
	UFL_Serialization::AppendLittleEndian(Bytes, Length, 4);
	for (size_t Index = 0; Index < PayloadBytes; ++Index)
	{
		// Counts upwards and wraps at 256, so a payload cut at the wrong offset does not match.
		Bytes.push_back(static_cast<uint8>(Index));
	}
	Bytes.insert(Bytes.end(), Trailing, 0xEE);
	return Bytes;
}

// Collects what handlers receive. The lock is needed because handlers may run on another thread
// while the test reads.
struct FRecorder
{
	std::mutex Mutex;
	std::vector<std::pair<uint8, std::vector<uint8>>> Calls;

	FNetworkMessageHandler For(uint8 Type)
	{
		// Captures the recorder by pointer, so the recorder has to outlive every task that may
		// still call the handler.
		return [this, Type](const std::vector<uint8>& Payload) {
			std::lock_guard Lock(Mutex);
			Calls.emplace_back(Type, Payload);
		};
	}
	size_t Count()
	{
		std::lock_guard Lock(Mutex);
		return Calls.size();
	}
};

class NetworkMessageParserTest : public ::testing::Test
{
protected:
	FTestGameInstance Game{{UMessageBufferPoolSubsystem::StaticClass(), UNetworkMessageParser::StaticClass()}, false};
	UMessageBufferPoolSubsystem* Pool = Game.Get<UMessageBufferPoolSubsystem>();
	UNetworkMessageParser* Parser = Game.Get<UNetworkMessageParser>();
	UNetworkTestOwner* Owner = NewObject<UNetworkTestOwner>();
	FRecorder Recorder;

	void SetUp() override
	{
		Game.PostSubsystemInitAll();
		for (EMessageType Type :
			{EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP, EMessageType::CLIENT_AUDIO_NOTIFICATION_UDP, EMessageType::EVENT_NOTIFICATION_UDP,
				EMessageType::VOXEL_UPDATE_RESPONSE_UDP, EMessageType::VOXEL_UPDATE_NOTIFICATION_UDP})
		{
			ASSERT_TRUE(Parser->RegisterMessageHandler(Type, Owner, Recorder.For(static_cast<uint8>(Type))));
		}
	}
	void TearDown() override
	{
		// Tasks still running could call into Recorder or look at Owner, so both must stay intact
		// until the tasks are idle.
		UE::Tasks::WaitUntilIdle(10.0);
		Owner->ConditionalBeginDestroy();
	}

	void Parse(const std::vector<uint8>& Bytes)
	{
		// The test never releases this buffer itself: ParseMessage takes charge of it, whether the
		// frame is good or bad.
		std::vector<uint8>* Buffer = Pool->AcquireBuffer();
		ASSERT_NE(Buffer, nullptr);
		*Buffer = Bytes;
		Parser->ParseMessage(*Buffer);
	}
};
} // namespace

TEST_F(NetworkMessageParserTest, FramesAreCheckedAndBuffersAlwaysReturned)
{
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Bytes;
		// Payload size the handler must get; nullopt means the frame must be dropped.
		std::optional<size_t> Delivered;
	};
	// The limits on both sides: a length of 8187 plus the 5 header bytes is 8192 and passes, 8188
	// is one too many. Bytes beyond the stated length are ignored, so the 245-byte frame delivers
	// 200.
	const std::vector<FCase> Cases = {
		{"five bytes", Datagram(45, 1, 0), std::nullopt},
		{"length zero", Datagram(45, 0, 10), std::nullopt},
		{"length 8188", Datagram(45, 8188, 8188), std::nullopt},
		{"length beyond the bytes", Datagram(45, 300, 200), std::nullopt},
		{"type 45, L 200, 245 bytes", Datagram(45, 200, 200, 40), 200},
		{"type 53, one byte", Datagram(53, 1, 1), 1},
		{"type 52, largest", Datagram(52, 8187, 8187), 8187},
	};
	size_t ExpectedCalls = 0;
	for (const FCase& Case : Cases)
	{
		Parse(Case.Bytes);
		// Checked straight after the call: the buffer must be back before ParseMessage returns,
		// not when the handler is done.
		EXPECT_EQ(Pool->GetNumFreeBuffers(), 200) << Case.Name;
		if (Case.Delivered)
		{
			++ExpectedCalls;
			ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Count() == ExpectedCalls; })) << Case.Name;
			// Held while Payload refers into Calls, which a late handler could otherwise
			// reallocate.
			std::lock_guard Lock(Recorder.Mutex);
			const std::vector<uint8>& Payload = Recorder.Calls.back().second;
			EXPECT_EQ(Payload.size(), *Case.Delivered) << Case.Name;
			// Skips the 5 header bytes of the sent datagram.
			EXPECT_TRUE(std::equal(Payload.begin(), Payload.end(), Case.Bytes.begin() + 5)) << Case.Name;
		}
	}
	UE::Tasks::WaitUntilIdle(10.0);
	// Counted again once idle, to catch a delivery from a frame that should have been dropped.
	EXPECT_EQ(Recorder.Count(), ExpectedCalls);
}

TEST_F(NetworkMessageParserTest, UnhandledTypesAreDroppedAndCannotBeRegistered)
{
	for (uint8 Type : {0, 29, 30, 33, 34, 46, 47, 51, 54, 200, 255})
	{
		EXPECT_FALSE(Parser->RegisterMessageHandler(static_cast<EMessageType>(Type), Owner, Recorder.For(Type)));
		// Length and payload agree, so the type is the one reason left for dropping the frame.
		Parse(Datagram(Type, 4, 4));
	}
	UE::Tasks::WaitUntilIdle(10.0);
	EXPECT_EQ(Recorder.Count(), 0u);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}

TEST_F(NetworkMessageParserTest, GoneOwnerAndUnregisteredTypesReachNoOne)
{
	UNetworkTestOwner* Other = NewObject<UNetworkTestOwner>();
	FRecorder OtherRecorder;
	// The fixture has already registered Owner for this type; neither recorder may see the
	// datagram sent after Other is gone.
	ASSERT_TRUE(Parser->RegisterMessageHandler(EMessageType::EVENT_NOTIFICATION_UDP, Other, OtherRecorder.For(50)));
	Other->ConditionalBeginDestroy();
	Parse(Datagram(50, 3, 3));
	Parser->UnregisterMessageHandlers(Owner);
	Parse(Datagram(45, 3, 3));
	// OtherRecorder is a local that the handler points to, so the tasks must finish before it
	// leaves scope.
	UE::Tasks::WaitUntilIdle(10.0);
	EXPECT_EQ(OtherRecorder.Count(), 0u);
	EXPECT_EQ(Recorder.Count(), 0u);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}

// Without a pool the datagram is still parsed, and its buffer freed rather than lost.
TEST(NetworkMessageParserWithoutPool, ParsesAndFrees)
{
	FTestGameInstance Game({UNetworkMessageParser::StaticClass()}, false);
	UNetworkMessageParser* Parser = Game.Get<UNetworkMessageParser>();
	Game.PostSubsystemInitAll();
	UNetworkTestOwner* Owner = NewObject<UNetworkTestOwner>();
	FRecorder Recorder;
	Parser->RegisterMessageHandler(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP, Owner, Recorder.For(45));
	// 300 exceeds the 200 buffers of a pool, so the parser must cope without any limit on buffers.
	for (int32 Index = 0; Index < 300; ++Index)
	{
		// Allocated with new and never deleted here; ParseMessage frees it when there is no pool
		// to return it to.
		auto* Buffer = new std::vector<uint8>(Datagram(45, 8, 8));
		Parser->ParseMessage(*Buffer);
	}
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Count() == 300; }));
	UE::Tasks::WaitUntilIdle(10.0);
	Owner->ConditionalBeginDestroy();
}

// A pool set through SetBufferPool and then gone is looked up again in the game instance.
TEST(NetworkMessageParserWithoutPool, FindsThePoolAgain)
{
	FTestGameInstance Game({UMessageBufferPoolSubsystem::StaticClass(), UNetworkMessageParser::StaticClass()}, false);
	UNetworkMessageParser* Parser = Game.Get<UNetworkMessageParser>();
	UMessageBufferPoolSubsystem* Pool = Game.Get<UMessageBufferPoolSubsystem>();
	// Clears the parser's pool, so the full count below can be reached only if the parser finds
	// the game instance's pool by itself.
	Parser->SetBufferPool(nullptr);
	std::vector<uint8>* Buffer = Pool->AcquireBuffer();
	*Buffer = Datagram(45, 2, 2);
	Parser->ParseMessage(*Buffer);
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
}
