#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Communication/TextChatServiceSubsystem.h"
#include "Network/Services/Core/EnvironmentSelector.h"

#include <gtest/gtest.h>

TEST(TextChatService, EncodesLittleEndianLengthPrefixedFields)
{
	FTextMessage Line;
	Line.UserID = 5;
	Line.Username = "A";
	Line.Message = "hi";
	EXPECT_EQ(UTextChatServiceSubsystem::EncodeTextMessage(Line),
		(std::vector<uint8>{5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 2, 0, 0, 0, 'h', 'i'}));
}

TEST(TextChatService, SendingNeverBroadcasts)
{
	NetworkTest::FTestGameInstance Game({UTextChatServiceSubsystem::StaticClass()}, false);
	UTextChatServiceSubsystem* Chat = Game.Get<UTextChatServiceSubsystem>();
	int32 Received = 0;
	Chat->OnTextMessageReceived.AddLambda([&Received](const FTextMessage&) { ++Received; });
	Chat->SendTextChatMessage(FTextMessage());
	FTextMessage Line;
	Line.Message = "hello";
	Chat->SendTextChatMessage(Line);
	NetworkTest::PumpFor(0.05);
	EXPECT_EQ(Received, 0);
}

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
