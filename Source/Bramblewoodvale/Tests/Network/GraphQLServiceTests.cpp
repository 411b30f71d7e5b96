/*
 * Tests the GraphQL service from building variables to handing out answers, mostly against a
 * loopback HTTP server. A query id is looked up in a database, its body and variables are posted,
 * and the result goes two ways: as raw text to the general response callback, and as parsed JSON
 * to a handler registered for that kind of answer. Recorders on both sides let the tests check
 * that each result arrives exactly once. Since handlers run on tasks and responses need pumping,
 * the tests let both settle before they compare.
 */
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/NetworkTestFixtures.h"

#include "HttpModule.h"
#include "Serialization/JsonSerializer.h"
#include "Tasks/Task.h"
#include "UObject/ObjectLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
using FVars = TOrderedMap<std::string, std::string>;

// Goes through serialised text and a second JSON library, so the comparison sees what would be
// sent and ignores the order of fields.
nlohmann::json Variables(const FVars& Defaults, const FVars& Runtime, bool bNested)
{
	const std::string Text = FJsonSerializer::ToString(UGraphQLService::BuildVariablesObject(Defaults, Runtime, bNested), true);
	return nlohmann::json::parse(Text);
}

// Keeps each response's success flag and raw text in order of arrival. The bound lambda holds a
// pointer to this object, so the recorder must stay in place while the service can still answer.
struct FResponseRecorder
{
	std::vector<std::pair<bool, std::string>> Responses;
	void Bind(UGraphQLService* Service)
	{
		Service->OnGraphQLResponse.BindLambda([this](bool bSuccess, const std::string& Text) { Responses.emplace_back(bSuccess, Text); });
	}
};

// Records what reaches the handler of one kind (null answers included), from the answer tasks.
struct FHandlerRecorder
{
	std::mutex Mutex;
	std::vector<std::shared_ptr<FJsonObject>> Answers;
	// The returned handler also points back at this recorder and must not outlive it.
	FGraphQLResponseHandler Make()
	{
		return [this](const std::shared_ptr<FJsonObject>& Response) {
			std::lock_guard Lock(Mutex);
			Answers.push_back(Response);
		};
	}
	size_t Count()
	{
		std::lock_guard Lock(Mutex);
		return Answers.size();
	}
	size_t NullCount()
	{
		std::lock_guard Lock(Mutex);
		// Counts failures, which reach a handler as a null answer.
		return static_cast<size_t>(std::count(Answers.begin(), Answers.end(), nullptr));
	}
};

// Builds the database in memory, so a test decides exactly which queries exist and what they
// contain.
UGraphQLQueryDatabase* MakeDatabase(std::initializer_list<std::pair<EGraphQLQuery, std::string>> Entries)
{
	UGraphQLQueryDatabase* Database = NewObject<UGraphQLQueryDatabase>();
	for (const auto& [Id, Body] : Entries)
	{
		FGraphQLQueryDef Def;
		Def.QueryID = Id;
		Def.QueryBody = Body;
		Database->QueryList.push_back(Def);
	}
	return Database;
}

class GraphQLServiceTest : public ::testing::Test
{
protected:
	FTestGameInstance Game{{UQueryMessageParser::StaticClass(), UGraphQLService::StaticClass()}};
	UGraphQLService* Service = Game.Get<UGraphQLService>();
	FLoopbackHttpServer Server;
	FResponseRecorder Recorder;
	FHandlerRecorder LoginHandler;
	FHandlerRecorder AvatarHandler;
	// Stands for the object that registers the handlers. A handler is skipped once its owner is
	// gone, so Owner lives until TearDown.
	UNetworkTestOwner* Owner = NewObject<UNetworkTestOwner>();

	// Handlers are registered for two kinds only, sign-in and avatars, which are the two that the
	// tests tell apart.
	void SetUp() override
	{
		Game.PostSubsystemInitAll();
		Recorder.Bind(Service);
		Service->RegisterResponseHandler(EQueryResponseType::Login, Owner, LoginHandler.Make());
		Service->RegisterResponseHandler(EQueryResponseType::MyAvatars, Owner, AvatarHandler.Make());
		ASSERT_TRUE(Service->SetEndpoint(Server.GetUrl()));
	}
	void TearDown() override { Owner->ConditionalBeginDestroy(); }

	// Count is the total since the fixture was set up, not the number of new responses, so callers
	// with earlier traffic pass their old count plus one.
	void WaitForResponses(size_t Count)
	{
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Responses.size() >= Count; }));
		// Nothing further may follow.
		NetworkTest::PumpFor(0.05);
		// Tasks that finish here may leave results for the pumping thread, hence one more pump
		// before the final count.
		UE::Tasks::WaitUntilIdle(5.0);
		NetworkTest::PumpFor(0.01);
		EXPECT_EQ(Recorder.Responses.size(), Count);
	}
};
} // namespace

TEST(GraphQLVariables, FlatNestedOverridesAndDots)
{
	struct FCase
	{
		const char* Name;
		FVars Defaults;
		FVars Runtime;
		bool bNested;
		nlohmann::json Expected;
	};
	// Nested mode splits names at dots into objects and turns plain decimal text into numbers;
	// flat mode does neither, and defaults stay as they are in both. Empty name parts are ignored,
	// so ".a" sets "a" and "..." sets nothing. When a plain value and an object claim the same
	// name, the later one wins. The last row is 2^53 + 1, which a double cannot hold and which
	// becomes 2^53.
	const std::vector<FCase> Cases = {
		{"flat keeps dotted names", {}, {{"input.mapId", "5"}}, false, {{"input.mapId", "5"}}},
		{"nested builds objects and numbers", {}, {{"input.mapId", "5"}}, true, {{"input", {{"mapId", 5}}}}},
		{"chunk query shape", {},
			{{"input.mapId", "1"}, {"input.centerCoordinate.x", "-2"}, {"input.centerCoordinate.y", "0"}, {"input.centerCoordinate.z", "3"},
				{"input.maxDistance", "3"}, {"input.limit", "0"}, {"input.skip", "0"}},
			true,
			{{"input",
				{{"mapId", 1}, {"centerCoordinate", {{"x", -2}, {"y", 0}, {"z", 3}}}, {"maxDistance", 3}, {"limit", 0}, {"skip", 0}}}}},
		{"lone minus is zero", {}, {{"a", "-"}}, true, {{"a", 0}}},
		{"decimal point", {}, {{"a", "1.5"}}, true, {{"a", 1.5}}},
		{"exponent stays text", {}, {{"a", "1e5"}}, true, {{"a", "1e5"}}},
		{"empty stays text", {}, {{"a", ""}}, true, {{"a", ""}}},
		{"letters stay text", {}, {{"a", "12ab"}}, true, {{"a", "12ab"}}},
		{"shared first part", {}, {{"first.second", "x"}, {"first.third", "y"}}, true, {{"first", {{"second", "x"}, {"third", "y"}}}}},
		{"plain value replaces the object", {}, {{"first.second", "x"}, {"first", "z"}}, true, {{"first", "z"}}},
		{"object replaces a plain value", {}, {{"first", "z"}, {"first.second", "x"}}, true, {{"first", {{"second", "x"}}}}},
		{"dots only set nothing", {}, {{"...", "x"}}, true, nlohmann::json::object()},
		{"leading dot", {}, {{".a", "x"}}, true, {{"a", "x"}}},
		{"runtime replaces default", {{"email", "old"}, {"keep", "1"}}, {{"email", "new"}}, false, {{"email", "new"}, {"keep", "1"}}},
		{"defaults are never nested nor numbers", {{"a.b", "1"}}, {}, true, {{"a.b", "1"}}},
		{"beyond 2^53 goes through a double", {}, {{"a", "9007199254740993"}}, true, {{"a", 9007199254740992.0}}},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Variables(Case.Defaults, Case.Runtime, Case.bNested), Case.Expected) << Case.Name;
	}
	// Names match without regard to case: one field remains, holding the caller's value.
	const nlohmann::json Replaced = Variables({{"email", "old"}}, {{"EMAIL", "new"}}, false);
	// Checks the count and the value but not which spelling of the name remains.
	ASSERT_EQ(Replaced.size(), 1u);
	EXPECT_EQ(Replaced.begin().value(), "new");
}

TEST(GraphQLQueryDatabase, ContentHoldsEveryQuery)
{
	// Loads the real content asset, so a query missing from the shipped database fails here rather
	// than in the game.
	UGraphQLQueryDatabase* Database = LoadObject<UGraphQLQueryDatabase>(nullptr, UGraphQLService::QueryDatabasePath);
	ASSERT_NE(Database, nullptr);
	// Walks the ids by number from 0, so it relies on them being contiguous. A query placed after
	// TeleportRequest would not be covered until this bound is moved.
	for (uint8 Value = 0; Value <= static_cast<uint8>(EGraphQLQuery::TeleportRequest); ++Value)
	{
		FGraphQLQueryDef Def;
		ASSERT_TRUE(Database->GetQueryByID(static_cast<EGraphQLQuery>(Value), Def)) << int(Value);
		EXPECT_FALSE(Def.QueryBody.empty()) << int(Value);
	}
	// An unknown id must report failure and leave the caller's definition untouched.
	FGraphQLQueryDef Untouched;
	Untouched.QueryBody = "kept";
	EXPECT_FALSE(Database->GetQueryByID(static_cast<EGraphQLQuery>(200), Untouched));
	EXPECT_EQ(Untouched.QueryBody, "kept");
}

TEST_F(GraphQLServiceTest, RequestShapeAndHeaders)
{
	// Replaces the stored queries with short ones, so the request bodies can be compared in full.
	Service->SetQueryDatabase(
		MakeDatabase({{EGraphQLQuery::Login, "mutation L { login }"}, {EGraphQLQuery::MyAvatars, "query M { myAvatars }"}}));
	Server.SetDefaultBody(R"({"data":{"myAvatars":[]}})");
	Service->ExecuteQueryByID(EGraphQLQuery::Login, {{"email", "a@b.c"}, {"password", "secret"}}, true, false);
	// Waits for each request to arrive before going on. This keeps the first one free of the token
	// set next and fixes the order in which the requests are read back below.
	ASSERT_TRUE(Server.WaitForRequests(1));
	ASSERT_TRUE(Service->SetAuthToken("tok123"));
	Service->ExecuteQueryByID(EGraphQLQuery::MyAvatars, {}, true, false);
	ASSERT_TRUE(Server.WaitForRequests(2));
	// The token is still set, but this call does not ask for it, so no header may be sent.
	Service->ExecuteQueryByID(EGraphQLQuery::MyAvatars, {}, false, false);
	ASSERT_TRUE(Server.WaitForRequests(3));
	WaitForResponses(3);

	const std::vector<FLoopbackHttpServer::FRequest> Requests = Server.GetRequests();
	for (const FLoopbackHttpServer::FRequest& Request : Requests)
	{
		EXPECT_EQ(Request.Method, "POST");
		EXPECT_EQ(Request.Target, "/graphql");
		EXPECT_EQ(Request.Header("Content-Type"), "application/json");
		// "query" comes before "variables".
		EXPECT_LT(Request.Body.find("\"query\""), Request.Body.find("\"variables\""));
	}
	const nlohmann::json First = nlohmann::json::parse(Requests[0].Body);
	EXPECT_EQ(First, (nlohmann::json{{"query", "mutation L { login }"}, {"variables", {{"email", "a@b.c"}, {"password", "secret"}}}}));
	// Asked for the token while there was none: no header at all.
	EXPECT_FALSE(Requests[0].Header("Authorization").has_value());
	EXPECT_EQ(Requests[1].Header("Authorization"), "Bearer tok123");
	EXPECT_FALSE(Requests[2].Header("Authorization").has_value());
	// A query without variables still sends an empty object, not a missing or null field.
	EXPECT_EQ(nlohmann::json::parse(Requests[1].Body)["variables"], nlohmann::json::object());
}

TEST_F(GraphQLServiceTest, EveryFailureTextExactlyOnce)
{
	// One way for a query to fail. Prepare brings a fresh service into the failing state, Expected
	// is the exact text the caller must receive, and bReachesServer tells whether a request may
	// arrive at the server.
	struct FCase
	{
		const char* Name;
		std::function<void(UGraphQLService&)> Prepare;
		std::string Expected;
		bool bReachesServer;
	};
	// Sets up a service whose login query can be sent, so the cases built on it each fail for one
	// reason alone. They copy this lambda, as they are called after the list is built.
	const auto WithLogin = [this](UGraphQLService& Target) {
		Target.SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Login, "mutation L { login }"}}));
		Target.SetEndpoint(Server.GetUrl());
	};
	const std::vector<FCase> Cases = {
		{"database missing", [](UGraphQLService& Target) { Target.SetQueryDatabase(nullptr); },
			R"({"error": "Internal error: query database missing"})", false},
		{"query not found",
			[](UGraphQLService& Target) {
				// Another query is present, so the failure comes from the look-up and not from a
				// missing database.
				Target.SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Register, "x"}}));
			},
			R"({"error": "Query not found"})", false},
		{"empty body",
			[](UGraphQLService& Target) {
				Target.SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Login, ""}}));
			},
			R"({"error": "Empty query provided"})", false},
		{"module missing",
			[WithLogin](UGraphQLService& Target) {
				WithLogin(Target);
				// This switch belongs to the module, not to the service under test, so it is
				// turned back on after each case.
				FHttpModule::SetAvailableForTesting(false);
			},
			R"({"error": "HTTP module not available"})", false},
		// A fresh service has no endpoint, and an empty URL is not http.
		{"request refused",
			[](UGraphQLService& Target) {
				Target.SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Login, "mutation L { login }"}}));
			},
			R"({"error": "HTTP request failed"})", false},
		{"nobody listening",
			[WithLogin](UGraphQLService& Target) {
				WithLogin(Target);
				// Overrides the endpoint just set. The URL is valid, so the request is started and
				// fails while connecting, which gives a different text from a request that is
				// refused outright.
				Target.SetEndpoint("http://127.0.0.1:1/graphql");
			},
			R"({"error": "Failed to process HTTP request"})", false},
		{"500 without body",
			[this, WithLogin](UGraphQLService& Target) {
				WithLogin(Target);
				// With no body to pass on, the service makes its own text from the status code.
				Server.QueueResponse({500, ""});
			},
			R"({"error": "Server returned status code 500"})", true},
		{"500 with body",
			[this, WithLogin](UGraphQLService& Target) {
				WithLogin(Target);
				// A body sent with an error status is passed on unchanged, still marked as a
				// failure.
				Server.QueueResponse({500, "boom"});
			},
			"boom", true},
	};
	for (const FCase& Case : Cases)
	{
		// Each case gets its own game instance, so no database, endpoint or handler carries over
		// from the case before.
		FTestGameInstance CaseGame({UQueryMessageParser::StaticClass(), UGraphQLService::StaticClass()});
		CaseGame.PostSubsystemInitAll();
		UGraphQLService* CaseService = CaseGame.Get<UGraphQLService>();
		FResponseRecorder CaseResponses;
		CaseResponses.Bind(CaseService);
		FHandlerRecorder CaseLogin;
		CaseService->RegisterResponseHandler(EQueryResponseType::Login, Owner, CaseLogin.Make());
		// The server is shared by all cases, so only the difference in its request count says
		// something about this one.
		const size_t RequestsBefore = Server.GetNumRequests();

		Case.Prepare(*CaseService);
		CaseService->ExecuteQueryByID(EGraphQLQuery::Login, {}, false, false);
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !CaseResponses.Responses.empty(); })) << Case.Name;
		// The first response has arrived; this leaves time for a second, wrong one to show up
		// before the lists are compared.
		UE::Tasks::WaitUntilIdle(5.0);
		NetworkTest::PumpFor(0.02);
		// Restored before the checks, so a missing module in one case cannot fail the next.
		FHttpModule::SetAvailableForTesting(true);

		// Compares the whole list, so both a wrong text and a repeated response fail.
		EXPECT_EQ(CaseResponses.Responses, (std::vector<std::pair<bool, std::string>>{{false, Case.Expected}})) << Case.Name;
		// The sign-in's own handler hears of the failure once, as a null answer.
		EXPECT_EQ(CaseLogin.Count(), 1u) << Case.Name;
		EXPECT_EQ(CaseLogin.NullCount(), 1u) << Case.Name;
		EXPECT_EQ(Server.GetNumRequests() - RequestsBefore, Case.bReachesServer ? 1u : 0u) << Case.Name;
	}
}

TEST_F(GraphQLServiceTest, SuccessfulAnswersAreDispatchedByKind)
{
	Service->SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Login, "mutation L { login }"},
		{EGraphQLQuery::MyAvatars, "query M { myAvatars }"}, {EGraphQLQuery::TeleportRequest, "mutation T { t }"}}));
	// Teleport answers are seen through their own event rather than a registered handler.
	std::vector<bool> Teleports;
	Service->OnTeleport.AddLambda([&Teleports](bool bAllowed) { Teleports.push_back(bAllowed); });

	struct FCase
	{
		EGraphQLQuery Query;
		int32 Status;
		std::string Body;
	};
	// For the general callback all of these are successes, as the HTTP exchange worked; it gets
	// the body unread, even "not json" or an empty one. What differs is the second route: sign-in
	// answers always reach their handler, an avatar answer only when it carries no errors, and
	// teleport answers become a yes or no.
	const std::vector<FCase> Cases = {
		{EGraphQLQuery::Login, 200, R"({"data":{"login":{"token":"t"}}})"},
		{EGraphQLQuery::Login, 200, R"({"errors":[{"code":3,"path":["login"]}],"data":null})"},
		// Unreadable answers to a sign-in query still end the sign-in, as a null answer.
		{EGraphQLQuery::Login, 200, "not json"},
		{EGraphQLQuery::Login, 204, ""},
		{EGraphQLQuery::MyAvatars, 200, R"({"data":{"myAvatars":[]}})"},
		{EGraphQLQuery::MyAvatars, 200, R"({"errors":[{"path":["myAvatars"]}]})"},
		{EGraphQLQuery::TeleportRequest, 200, R"({"data":{"teleportRequest":{"success":true}}})"},
		{EGraphQLQuery::TeleportRequest, 200, R"({"data":{"teleportRequest":{"mapId":"1"}}})"},
		{EGraphQLQuery::TeleportRequest, 200, R"({"data":{"teleportRequest":{"success":"yes"}}})"},
		{EGraphQLQuery::TeleportRequest, 200, R"({"data":{"teleportRequest":null}})"},
	};
	for (const FCase& Case : Cases)
	{
		Server.QueueResponse({Case.Status, Case.Body});
		// Responses accumulate over the loop, so each round waits for exactly one more than
		// before.
		const size_t Before = Recorder.Responses.size();
		Service->ExecuteQueryByID(Case.Query, {}, false, false);
		WaitForResponses(Before + 1);
		EXPECT_EQ(Recorder.Responses.back(), std::make_pair(true, Case.Body));
	}
	// All four sign-in answers arrive: two readable ones, including the one with errors, and two
	// as null.
	ASSERT_EQ(LoginHandler.Count(), 4u);
	EXPECT_EQ(LoginHandler.NullCount(), 2u);
	// Read without the lock, which is possible because WaitForResponses has already let the answer
	// tasks finish.
	EXPECT_TRUE(LoginHandler.Answers[0]->HasField("data"));
	EXPECT_TRUE(LoginHandler.Answers[1]->HasField("errors"));
	// A failed avatar query reaches no handler.
	EXPECT_EQ(AvatarHandler.Count(), 1u);
	// Four teleport answers give three events. Only "success" as a real true counts as allowed; a
	// missing field or the text "yes" does not.
	EXPECT_EQ(Teleports, (std::vector<bool>{true, false, false}));
}

TEST_F(GraphQLServiceTest, GoneHandlerOwnersAreSkipped)
{
	Service->SetQueryDatabase(MakeDatabase({{EGraphQLQuery::MyAvatars, "query M { myAvatars }"}}));
	UNetworkTestOwner* Gone = NewObject<UNetworkTestOwner>();
	FHandlerRecorder GoneHandler;
	// Registered for a kind that the fixture already handles, so this handler takes the place of
	// AvatarHandler.
	Service->RegisterResponseHandler(EQueryResponseType::MyAvatars, Gone, GoneHandler.Make());
	// The owner goes away before the query is even sent, so the answer finds a handler whose owner
	// no longer exists.
	Gone->ConditionalBeginDestroy();
	Server.QueueResponse({200, R"({"data":{"myAvatars":[]}})"});
	Service->ExecuteQueryByID(EGraphQLQuery::MyAvatars, {}, false, false);
	WaitForResponses(1);
	EXPECT_EQ(GoneHandler.Count(), 0u);
	// The fixture's handler does not come back when its replacement is skipped; the answer reaches
	// the general callback alone.
	EXPECT_EQ(AvatarHandler.Count(), 0u);
}

TEST_F(GraphQLServiceTest, RefusesHeaderBreakingTokensAndForeignSchemes)
{
	// Starts from an accepted token, so the check after the loop shows that a refused one does not
	// clear it.
	ASSERT_TRUE(Service->SetAuthToken("good"));
	// A line break would end the header and let the rest of the token pass as a header of its own.
	// The last text needs its length given, since the constructor would otherwise stop at the zero
	// byte.
	for (const std::string& Bad : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)})
	{
		EXPECT_FALSE(Service->SetAuthToken(Bad));
	}
	EXPECT_TRUE(Service->HasAuthToken());
	Service->ClearAuthToken();
	EXPECT_FALSE(Service->HasAuthToken());

	const std::string Before = Service->GetCurrentEndpoint();
	// Besides other schemes, an empty URL and an address without any scheme are refused.
	for (const char* Bad : {"ftp://host/graphql", "file:///etc/passwd", "gopher://x", "", "127.0.0.1:4000"})
	{
		EXPECT_FALSE(Service->SetEndpoint(Bad)) << Bad;
	}
	// A refused URL leaves the earlier endpoint in use.
	EXPECT_EQ(Service->GetCurrentEndpoint(), Before);
	// The scheme is matched without regard to case. Nothing is sent to this endpoint; only its
	// acceptance is checked.
	EXPECT_TRUE(Service->SetEndpoint("HTTPS://example.invalid/graphql"));
}

TEST_F(GraphQLServiceTest, CountsTrafficAndNeverLogsSecrets)
{
	// Starts before the token is set, so anything logged while storing it is captured as well.
	FLogCapture Capture;
	Service->SetQueryDatabase(MakeDatabase({{EGraphQLQuery::Login, "mutation L { login }"}}));
	ASSERT_TRUE(Service->SetAuthToken("sekrit-token"));
	const std::string Answer = R"({"data":{"login":{"token":"answer-token"}}})";
	Server.QueueResponse({200, Answer});
	Service->ExecuteQueryByID(EGraphQLQuery::Login, {{"email", "e@x.y"}, {"password", "hunter2-password"}}, true, false);
	WaitForResponses(1);

	const FGraphQLStats Stats = Service->GetStats();
	EXPECT_EQ(Stats.QueriesSentPerSecond, 1);
	EXPECT_EQ(Stats.ResponseReceivedPerSecond, 1);
	// Received bytes are those of the answer's body alone.
	EXPECT_EQ(Stats.ResponseBytesReceivedPerSecond, static_cast<int32>(Answer.size()));
	const FLoopbackHttpServer::FRequest Request = Server.GetRequests().front();
	// Sent bytes are the method, each header as "Name: value" without line endings, and the body.
	// The URL is not counted. Here that is 4 + 30 + 34 = 68 bytes plus the body.
	const size_t Expected = std::string("POST").size() + std::string("Content-Type: application/json").size() +
		std::string("Authorization: Bearer sekrit-token").size() + Request.Body.size();
	EXPECT_EQ(Stats.QueryBytesSentPerSecond, static_cast<int32>(Expected));

	// Looks for the password from the variables, the token sent, the token in the answer and the
	// name of the header that carries it.
	const std::string Logged = Capture.AllText();
	EXPECT_EQ(Logged.find("hunter2-password"), std::string::npos);
	EXPECT_EQ(Logged.find("sekrit-token"), std::string::npos);
	EXPECT_EQ(Logged.find("answer-token"), std::string::npos);
	EXPECT_EQ(Logged.find("Authorization"), std::string::npos);
}

// The counters are per second whichever other services the game has.
TEST(GraphQLStatsTimer, ResetsEverySecondWithoutOtherServices)
{
	// Only the parser and the GraphQL service exist here, so the reset cannot be the work of
	// another subsystem.
	FTestGameInstance Game({UQueryMessageParser::StaticClass(), UGraphQLService::StaticClass()});
	Game.PostSubsystemInitAll();
	UGraphQLService* Service = Game.Get<UGraphQLService>();
	// The timer may start some time after initialisation, so the test waits for it before
	// producing traffic to count.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Service->IsStatsTimerActive(); }));

	FLoopbackHttpServer Server;
	Service->SetEndpoint(Server.GetUrl());
	std::vector<bool> Responses;
	Service->OnGraphQLResponse.BindLambda([&Responses](bool bSuccess, const std::string&) { Responses.push_back(bSuccess); });
	Service->ExecuteQueryByID(EGraphQLQuery::MyAvatars, {}, false, false);
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Responses.empty(); }));
	EXPECT_EQ(Service->GetStats().QueriesSentPerSecond, 1);
	EXPECT_EQ(Service->GetStats().ResponseReceivedPerSecond, 1);
	// Half a second must leave the counts alone; the second half completes the one-second period
	// and clears all four.
	Game.TickWorld(0.5f);
	EXPECT_EQ(Service->GetStats().QueriesSentPerSecond, 1);
	Game.TickWorld(0.5f);
	const FGraphQLStats Stats = Service->GetStats();
	EXPECT_EQ(Stats.QueriesSentPerSecond, 0);
	EXPECT_EQ(Stats.QueryBytesSentPerSecond, 0);
	EXPECT_EQ(Stats.ResponseReceivedPerSecond, 0);
	EXPECT_EQ(Stats.ResponseBytesReceivedPerSecond, 0);
}
