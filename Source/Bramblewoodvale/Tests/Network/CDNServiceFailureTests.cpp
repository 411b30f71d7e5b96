// Chunk-file downloads that bring no chunk: counted by cause, and each cause logged once however many chunks it
// strikes (a failing endpoint fails the whole cube alike).
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"

#include "Logging/LogMacros.h"

#include <gtest/gtest.h>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

TEST(CDNServiceFailures, CountedByCauseAndLoggedOncePerCause)
{
	// The session subsystem is created alongside the CDN service, and both finish their
	// post-initialisation before the test looks one up.
	FTestGameInstance Game({UGameSessionSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass()});
	Game.PostSubsystemInitAll();
	UCDNServiceSubsystem* CDN = Game.Get<UCDNServiceSubsystem>();
	FLoopbackHttpServer Server;
	std::string Endpoint = Server.GetUrl();
	// Cuts the last slash and what follows it, because the chunk-file path brings its own leading
	// slash.
	Endpoint.resize(Endpoint.rfind('/'));
	CDN->SetCDNEndpoint(Endpoint);
	// Capturing starts before the first request, so the log line of the very first failure is
	// included.
	FLogCapture Log;

	for (int32 Index = 0; Index < 3; ++Index)
	{
		Server.QueueResponse({500, "oops"});
	}
	// A 200 status alone is no success: 100 bytes are fewer than the 4096 type bytes of a chunk,
	// so this counts as a failure with its own cause.
	Server.QueueResponse({200, std::string(100, 'x')});
	Server.QueueResponse({404, ""});
	for (int64 X = 0; X < 5; ++X)
	{
		ASSERT_TRUE(CDN->GetChunkCDN(X, 0, 0));
	}
	const std::map<std::string, int32> Expected = {{"HTTP 500", 3}, {"shorter than a chunk file", 1}, {"HTTP 404", 1}};
	// Comparing the whole map means an unexpected extra cause would also fail here. It also waits
	// until all five answers are counted before the endpoint changes below.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return CDN->GetFailureCounts() == Expected; }));

	// Nobody listening: no answer at all.
	CDN->SetCDNEndpoint("http://127.0.0.1:1");
	ASSERT_TRUE(CDN->GetChunkCDN(9, 0, 0));
	ASSERT_TRUE(CDN->GetChunkCDN(10, 0, 0));
	// The count is checked before at(), which would throw while the key is still missing.
	ASSERT_TRUE(NetworkTest::PumpUntil(
		[&]() { return CDN->GetFailureCounts().count("no answer") && CDN->GetFailureCounts().at("no answer") == 2; }));

	// Three such answers were counted above, yet one line is expected.
	EXPECT_EQ(Log.Count("fail: HTTP 500", "LogCDNService"), 1);
	EXPECT_EQ(Log.Count("fail: HTTP 404", "LogCDNService"), 1);
	EXPECT_EQ(Log.Count("fail: shorter than a chunk file", "LogCDNService"), 1);
	EXPECT_EQ(Log.Count("fail: no answer", "LogCDNService"), 1);
	EXPECT_TRUE(Log.Contains("first: chunk 0,0,0", "LogCDNService"));
}
