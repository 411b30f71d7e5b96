// The reasons the HTTP client logs for exchanges without an answer, kept by address: what the sign-in and the
// chunks step quote when a server cannot be reached.
#include "Content/HttpFailureWatcher.h"

#include "Logging/LogMacros.h"

#include <gtest/gtest.h>

DEFINE_LOG_CATEGORY_STATIC(LogHttp, Log, All);
DEFINE_LOG_CATEGORY_STATIC(LogOther, Log, All);

TEST(HttpFailureWatcher, KeepsTheNewestReasonPerAddressAndCountsThem)
{
	FHttpFailureWatcher Watcher;
	UE_LOG(LogHttp, Log, "POST http://127.0.0.1:1/graphql failed: Couldn't connect to server");
	UE_LOG(LogHttp, Log, "GET http://127.0.0.1:2/m/0/1/0/0/0/0/0/0/0/d2.bin failed: Timeout was reached");
	UE_LOG(LogHttp, Log, "GET http://127.0.0.1:2/m/0/1/0/0/0/1/0/0/0/d2.bin failed: Timeout was reached");
	UE_LOG(LogHttp, Log, "GET http://127.0.0.1:2/m/0/1/0/0/0/2/0/0/0/d2.bin failed: Couldn't connect to server");
	// Not a failure line, and a line of another category: neither counts.
	UE_LOG(LogHttp, Log, "POST http://127.0.0.1:1/graphql took 3 s");
	UE_LOG(LogOther, Log, "POST http://127.0.0.1:1/graphql failed: not from the HTTP client");

	EXPECT_EQ(Watcher.GetLastReason("http://127.0.0.1:1/graphql"), "Couldn't connect to server");
	// Addresses are compared as the HTTP client logs them: without credentials or query string.
	EXPECT_EQ(Watcher.GetLastReason("http://user:secret@127.0.0.1:1/graphql?x=1"), "Couldn't connect to server");
	EXPECT_EQ(Watcher.GetLastReason("http://127.0.0.1:2"), "Couldn't connect to server");
	EXPECT_FALSE(Watcher.GetLastReason("http://127.0.0.1:3").has_value());
	const std::map<std::string, int32> Expected = {{"Timeout was reached", 2}, {"Couldn't connect to server", 1}};
	EXPECT_EQ(Watcher.CountReasons("http://127.0.0.1:2"), Expected);
}

TEST(HttpFailureWatcher, SeesNothingBeforeItExistsOrAfterItIsGone)
{
	UE_LOG(LogHttp, Log, "POST http://127.0.0.1:9/graphql failed: early");
	{
		FHttpFailureWatcher Watcher;
		EXPECT_FALSE(Watcher.GetLastReason("http://127.0.0.1:9").has_value());
	}
	// The sink went with the watcher: logging on is safe.
	UE_LOG(LogHttp, Log, "POST http://127.0.0.1:9/graphql failed: late");
}

TEST(HttpFailureWatcher, StripUrl)
{
	const std::vector<std::pair<std::string, std::string>> Cases = {
		{"http://127.0.0.1:4000/graphql", "http://127.0.0.1:4000/graphql"},
		{"https://user:pw@host.test:8443/p/q?token=abc#frag", "https://host.test:8443/p/q"},
		{"http://host.test?x", "http://host.test"},
		{"http://a@b@host.test/x", "http://host.test/x"},
		{"not a url", "not a url"},
	};
	for (const auto& [Url, Stripped] : Cases)
	{
		EXPECT_EQ(FHttpFailureWatcher::StripUrl(Url), Stripped) << Url;
	}
}
