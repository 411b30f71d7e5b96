/*
 * Checks how a chat line is turned into bytes, that sending one leaves the network untouched, and
 * that an environment's UDP address can be replaced alone. The sending check builds a game, hands
 * it a loopback relay through a JSON assignment, waits until the assignment is reported and only
 * then sends. The other two checks need no relay and compare results directly.
 */
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/Communication/TextChatServiceSubsystem.h"
#include "Network/Services/Core/EnvironmentSelector.h"

#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

// The id takes 8 bytes, then each string is a 4-byte length followed by its characters. Here "A"
// becomes 1, 0, 0, 0, 'A', and the whole line is 8 + 5 + 6 = 19 bytes.
TEST(TextChatService, EncodesLittleEndianLengthPrefixedFields)
{
	FTextMessage Line;
	Line.UserID = 5;
	Line.Username = "A";
	Line.Message = "hi";
	EXPECT_EQ(UTextChatServiceSubsystem::EncodeTextMessage(Line),
		(std::vector<uint8>{5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 2, 0, 0, 0, 'h', 'i'}));
}

// No relay message carries text: with a relay assigned and a listener bound, sending a line transmits nothing
// and nothing is heard back.
TEST(TextChatService, SendingTransmitsAndBroadcastsNothing)
{
	NetworkTest::FTestGameInstance Game(
		{UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UNetworkMessageParser::StaticClass(),
			UUDPSubsystem::StaticClass(), UWorkerThreadsSubsystem::StaticClass(), UTextChatServiceSubsystem::StaticClass()});
	Game.PostSubsystemInitAll();
	NetworkTest::FLoopbackRelay Relay;
	ASSERT_TRUE(Relay.IsOpen());
	UUDPSubsystem* UDP = Game.Get<UUDPSubsystem>();
	bool bAssigned = false;
	UDP->OnUDPEndpointSet.AddLambda([&bAssigned](bool bSuccess) { bAssigned = bSuccess; });
	std::shared_ptr<FJsonObject> Answer;
	FJsonSerializer::Deserialize(std::string_view(Relay.AssignmentJson()), Answer);
	UDP->HandleServerInfoResponse(Answer);
	// The result is reported only while the game thread is pumped. Without this wait there might
	// be no socket yet, and the zero counts below would prove nothing.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return bAssigned; }));

	UTextChatServiceSubsystem* Chat = Game.Get<UTextChatServiceSubsystem>();
	int32 Received = 0;
	Chat->OnTextMessageReceived.AddLambda([&Received](const FTextMessage&) { ++Received; });
	Chat->SendTextChatMessage(FTextMessage());
	FTextMessage Line;
	Line.UserID = 5;
	Line.Username = "A";
	Line.Message = "hello";
	Chat->SendTextChatMessage(Line);
	NetworkTest::PumpFor(0.05);
	EXPECT_EQ(Received, 0);
	EXPECT_EQ(Game.Get<UGameSessionSubsystem>()->GetNumPendingOutgoingMessages(), 0);
	EXPECT_EQ(UDP->GetTrafficTotals().MessagesSent, 0);
	// Both relay sockets are read, false for IPv6 and true for IPv4, so a datagram on either
	// family would show.
	EXPECT_FALSE(Relay.Receive(false, 0.05).has_value());
	EXPECT_FALSE(Relay.Receive(true, 0.01).has_value());
}

// The four endpoints get different values, so a setter that overwrote a neighbour would show.
TEST(EnvironmentSelector, UdpEndpointChangesAlone)
{
	NetworkTest::FTestGameInstance Game({UEnvironmentSelector::StaticClass()}, false);
	UEnvironmentSelector* Selector = Game.Get<UEnvironmentSelector>();
	EXPECT_EQ(Selector->GetGraphQLEndpoint(), "");
	FEnvironmentDefinition Definition;
	Definition.Environment = EEnvironment::Development;
	Definition.GraphQl_Endpoint = "https://g";
	Definition.CDN_Endpoint = "https://c";
	Definition.UDP_Endpoint = "u";
	Definition.WebApp_Endpoint = "https://w";
	Selector->SetCurrentEnvironment(Definition);
	Selector->SetUDPEndPoint("other");
	EXPECT_EQ(Selector->GetGraphQLEndpoint(), "https://g");
	EXPECT_EQ(Selector->GetCDNEndpoint(), "https://c");
	EXPECT_EQ(Selector->GetWebAppEndpoint(), "https://w");
	EXPECT_EQ(Selector->GetUDPEndpoint(), "other");
}
