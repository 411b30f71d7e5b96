/*
 * Drives the sign-in service against a loopback HTTP server and checks both halves of it: the
 * static readers that turn a JSON answer into a token and ids, and the live path from Login or
 * Register through the GraphQL service to the delegates. The fixture builds a game instance with
 * the parser, GraphQL, user and session subsystems, points the endpoint at the server and lets a
 * recorder collect what the delegates report. A test queues its canned answers first, then starts
 * the sign-in, then pumps until the recorder has grown. A successful login sends a second request
 * of its own, so such a test queues two answers.
 */
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"

#include "Serialization/JsonSerializer.h"
#include "Tasks/Task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using NetworkTest::FLoopbackHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
std::shared_ptr<FJsonObject> Json(const std::string& Text)
{
	// The texts passed here are well-formed JSON, so the result of Deserialize is not checked;
	// bodies that are not JSON go through the HTTP server instead.
	std::shared_ptr<FJsonObject> Object;
	FJsonSerializer::Deserialize(std::string_view(Text), Object);
	return Object;
}

// The game token id is 2^53 + 1, the first positive integer a double cannot hold. Read through a
// double it would come out as 9007199254740992, so an exact comparison shows that the id stays an
// integer all the way.
const char* LoginAnswer = R"({"data":{"login":{"token":"tok-1","gameTokenId":"9007199254740993","user":{"userId":"42"}}}})";

// Passing false leaves out the session alone, which gives a login that the server accepts but the
// client cannot apply.
std::vector<UClass*> UserClasses(bool bWithSession = true)
{
	std::vector<UClass*> Classes = {UQueryMessageParser::StaticClass(), UGraphQLService::StaticClass(),
		UUserServiceSubsystem::StaticClass()};
	if (bWithSession)
	{
		Classes.push_back(UGameSessionSubsystem::StaticClass());
	}
	return Classes;
}

// Keeps each broadcast in order of arrival, so a test can tell how often a delegate fired as well
// as what it said last. The bound handlers hold a raw pointer to the recorder, so it must not move
// once Bind has run.
struct FSignInRecorder
{
	std::vector<std::pair<bool, std::string>> Logins;
	std::vector<std::pair<bool, std::string>> Registers;
	// Session values as the content sees them inside OnLoginSuccessful.
	int64 UserIDAtLogin = -1;
	// Starts at -1 so that a handler that never ran can be told from one that saw a session still
	// holding 0.
	int64 GameTokenIDAtLogin = -1;

	// Session may be null: the arguments are still recorded and the two ids stay at -1.
	void Bind(UUserServiceSubsystem* Users, UGameSessionSubsystem* Session)
	{
		Users->OnLoginSuccessful.AddLambda([this, Session](bool bSuccess, const std::string& Token) {
			Logins.emplace_back(bSuccess, Token);
			if (Session != nullptr)
			{
				// Read during the broadcast, because a read after it could not tell whether the
				// session was filled before or after the content was told.
				UserIDAtLogin = Session->GetUserID();
				GameTokenIDAtLogin = Session->GetGameTokenID();
			}
		});
		Users->OnRegisterSuccessful.AddLambda([this](bool bSuccess, const std::string& Token) { Registers.emplace_back(bSuccess, Token); });
	}
};

// Members are built in the order they are declared, so Game has to stay ahead of the three
// pointers taken from it.
class UserServiceTest : public ::testing::Test
{
protected:
	FTestGameInstance Game{UserClasses()};
	UGraphQLService* GraphQL = Game.Get<UGraphQLService>();
	UUserServiceSubsystem* Users = Game.Get<UUserServiceSubsystem>();
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
	FLoopbackHttpServer Server;
	FSignInRecorder Recorder;

	void SetUp() override
	{
		// Has to come before a test signs in: until it has run, Login sends nothing and reports
		// nothing.
		Game.PostSubsystemInitAll();
		GraphQL->SetEndpoint(Server.GetUrl());
		Recorder.Bind(Users, Session);
	}
	// An answer still on its way when a test ends (above all one that failed early) is delivered by the pump the
	// shut-down runs before the services go: the recorder and the server, declared after the game instance, must
	// still be there for it.
	void TearDown() override { Game.Shutdown(); }
};
} // namespace

// Pins down which login answers are usable. The token ends up in the Authorization header, where a
// line break would begin a new header, so a token holding CR LF is refused like a missing one.
TEST(UserServiceAnswers, LoginFieldsAndKinds)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		bool bAccepted;
		// Compared only for accepted rows; refused rows carry 0 in both ids as filler.
		int64 GameTokenID;
		int64 UserID;
	};
	// An id may arrive as a string or as a JSON number, but it must be a whole decimal that fits a
	// signed 64-bit integer, with nothing before or after the digits except a minus sign.
	// 9223372036854775808 is 2^63, one more than the largest such value, and is refused rather
	// than wrapped or clamped. The two ids differ when empty: an empty user id reads as 0, an
	// empty game token id refuses the answer.
	const std::vector<FCase> Cases = {
		{"complete", LoginAnswer, true, 9007199254740993LL, 42},
		{"empty user id", R"({"data":{"login":{"token":"t","gameTokenId":"5","user":{"userId":""}}}})", true, 5, 0},
		{"numbers as JSON numbers", R"({"data":{"login":{"token":"t","gameTokenId":7,"user":{"userId":8}}}})", true, 7, 8},
		{"negative ids", R"({"data":{"login":{"token":"t","gameTokenId":"-3","user":{"userId":"-4"}}}})", true, -3, -4},
		{"game token id not a number", R"({"data":{"login":{"token":"t","gameTokenId":"abc","user":{"userId":"1"}}}})", false, 0, 0},
		{"game token id with trailing text", R"({"data":{"login":{"token":"t","gameTokenId":"12x","user":{"userId":"1"}}}})", false, 0, 0},
		{"game token id past 64 bits", R"({"data":{"login":{"token":"t","gameTokenId":"9223372036854775808","user":{"userId":"1"}}}})",
			false, 0, 0},
		{"game token id a fraction", R"({"data":{"login":{"token":"t","gameTokenId":7.5,"user":{"userId":"1"}}}})", false, 0, 0},
		{"user id not a number", R"({"data":{"login":{"token":"t","gameTokenId":"5","user":{"userId":"u-1"}}}})", false, 0, 0},
		{"user id with a space", R"({"data":{"login":{"token":"t","gameTokenId":"5","user":{"userId":" 1"}}}})", false, 0, 0},
		{"empty game token id", R"({"data":{"login":{"token":"t","gameTokenId":"","user":{"userId":"1"}}}})", false, 0, 0},
		{"no game token id", R"({"data":{"login":{"token":"t","user":{"userId":"1"}}}})", false, 0, 0},
		{"no user", R"({"data":{"login":{"token":"t","gameTokenId":"5"}}})", false, 0, 0},
		{"user not an object", R"({"data":{"login":{"token":"t","gameTokenId":"5","user":"x"}}})", false, 0, 0},
		{"no token", R"({"data":{"login":{"gameTokenId":"5","user":{"userId":"1"}}}})", false, 0, 0},
		{"token breaks headers", R"({"data":{"login":{"token":"t\r\nX: y","gameTokenId":"5","user":{"userId":"1"}}}})", false, 0, 0},
		{"login null", R"({"data":{"login":null}})", false, 0, 0},
		{"errors only", R"({"errors":[{"code":3,"path":["login"]}]})", false, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		const std::optional<UUserServiceSubsystem::FLoginAnswer> Answer = UUserServiceSubsystem::ReadLoginAnswer(Json(Case.Body));
		ASSERT_EQ(Answer.has_value(), Case.bAccepted) << Case.Name;
		if (Answer)
		{
			EXPECT_EQ(Answer->GameTokenID, Case.GameTokenID) << Case.Name;
			EXPECT_EQ(Answer->UserID, Case.UserID) << Case.Name;
		}
	}
	// A null object is a legal argument and gives an empty optional.
	EXPECT_FALSE(UUserServiceSubsystem::ReadLoginAnswer(nullptr));
}

// A registration answer needs just a token and a user id. The id follows the same digit rule as at
// login, so "3a" is refused, and a user object without the id counts as incomplete.
TEST(UserServiceAnswers, RegisterFields)
{
	EXPECT_EQ(UUserServiceSubsystem::ReadRegisterAnswer(Json(R"({"data":{"register":{"token":"t","user":{"userId":"3"}}}})"))->UserID, 3);
	EXPECT_FALSE(UUserServiceSubsystem::ReadRegisterAnswer(Json(R"({"data":{"register":{"token":"t","user":{}}}})")));
	EXPECT_FALSE(UUserServiceSubsystem::ReadRegisterAnswer(Json(R"({"data":{"register":{"token":"t","user":{"userId":"3a"}}}})")));
	EXPECT_FALSE(UUserServiceSubsystem::ReadRegisterAnswer(Json(R"({"data":{"register":{"token":"t"}}})")));
	EXPECT_FALSE(UUserServiceSubsystem::ReadRegisterAnswer(Json(R"({"data":{"register":{"user":{"userId":"3"}}}})")));
	EXPECT_FALSE(UUserServiceSubsystem::ReadRegisterAnswer(nullptr));
}

TEST_F(UserServiceTest, LoginAppliesBeforeItTellsTheContent)
{
	// Answers are handed out in the order they are queued, so the login's must come first and the
	// one for the relay-server query second.
	Server.QueueResponse({200, LoginAnswer});
	Server.QueueResponse({200, R"({"data":{"serverWithLeastClients":null}})"});
	Users->Login("player@example.com", "correct horse");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Recorder.Logins.empty(); }));
	// The pump returns as soon as the first broadcast is in, so the checks that follow see the
	// state as it was applied by then.
	EXPECT_EQ(Recorder.Logins.front(), std::make_pair(true, std::string("tok-1")));
	EXPECT_EQ(Recorder.UserIDAtLogin, 42);
	EXPECT_EQ(Recorder.GameTokenIDAtLogin, 9007199254740993LL);
	EXPECT_TRUE(GraphQL->HasAuthToken());

	// The relay-server query follows with the bearer token and no variables.
	ASSERT_TRUE(Server.WaitForRequests(2));
	const std::vector<FLoopbackHttpServer::FRequest> Requests = Server.GetRequests();
	// The relay-server query is sent only after the login was answered, so the login is request 0
	// and the query request 1.
	const nlohmann::json LoginBody = nlohmann::json::parse(Requests[0].Body);
	EXPECT_EQ(LoginBody["variables"], (nlohmann::json{{"email", "player@example.com"}, {"password", "correct horse"}}));
	// No token was stored when the login went out, so it must carry no Authorization header.
	EXPECT_FALSE(Requests[0].Header("Authorization").has_value());
	EXPECT_NE(nlohmann::json::parse(Requests[1].Body)["query"].get<std::string>().find("serverWithLeastClients"), std::string::npos);
	EXPECT_EQ(Requests[1].Header("Authorization"), "Bearer tok-1");
	// An empty object is not the same as null: indexing a missing key would give null here and
	// fail the comparison.
	EXPECT_EQ(nlohmann::json::parse(Requests[1].Body)["variables"], nlohmann::json::object());
}

// However a login goes wrong, the content must hear of it exactly once, with false and an empty
// token; a sign-in screen waiting for the delegate would otherwise hang.
TEST_F(UserServiceTest, EveryLoginFailureEndsTheSignIn)
{
	// In order: a refusal inside a 200 answer, an answer lacking required fields, an error status
	// with an empty body, one with text, and a 200 whose body is not JSON.
	const std::vector<FLoopbackHttpServer::FResponse> Failures = {
		{200, R"({"errors":[{"code":3,"message":"Bad password","path":["login"]}],"data":null})"},
		{200, R"({"data":{"login":{"token":"t","gameTokenId":""}}})"},
		{500, ""},
		{503, "unavailable"},
		{200, "garbage"},
	};
	for (const FLoopbackHttpServer::FResponse& Failure : Failures)
	{
		Server.QueueResponse(Failure);
		// Taken before the call, so the wait below ends on a broadcast made after this login
		// started and not on one left from an earlier turn.
		const size_t Before = Recorder.Logins.size();
		Users->Login("a@b.cd", "password1");
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Logins.size() > Before; })) << Failure.Body;
		EXPECT_EQ(Recorder.Logins.back(), std::make_pair(false, std::string())) << Failure.Body;
	}
	// Lets background tasks finish and then pumps a little longer, so a second broadcast for the
	// same failure would arrive in time to be counted.
	UE::Tasks::WaitUntilIdle(5.0);
	NetworkTest::PumpFor(0.02);
	EXPECT_EQ(Recorder.Logins.size(), Failures.size());
	EXPECT_EQ(Session->GetUserID(), 0);
	EXPECT_FALSE(GraphQL->HasAuthToken());
	// Five failures make five requests: a failed login is not retried and is not followed by the
	// relay-server query.
	EXPECT_EQ(Server.GetNumRequests(), Failures.size());

	// Nobody at the endpoint at all.
	GraphQL->SetEndpoint("http://127.0.0.1:1/graphql");
	Users->Login("a@b.cd", "password1");
	// Five broadcasts are already in, so this waits for the sixth. With no connection there is no
	// HTTP status to judge, and the sign-in must end in a failure all the same.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Logins.size() > Failures.size(); }));
	EXPECT_FALSE(Recorder.Logins.back().first);
}

// The content writes the token only once OnLoginSuccessful fires; until then a frame signed after a second
// sign-in must not pair the first sign-in's token with the second one's id.
TEST_F(UserServiceTest, SigningIdentityChangesAsOnePairPerSignIn)
{
	// Shared with the binding: a login answered after the body ended (a failed assertion) must not find it gone.
	auto AtLoginShared = std::make_shared<std::vector<UGameSessionSubsystem::FSigningIdentity>>();
	std::vector<UGameSessionSubsystem::FSigningIdentity>& AtLogin = *AtLoginShared;
	Users->OnLoginSuccessful.AddLambda([this, AtLoginShared](bool bSuccess, const std::string& Token) {
		// Read before this handler sets the token itself, so the token recorded here can only have
		// been put there by the service.
		AtLoginShared->push_back(Session->GetSigningIdentity());
		if (bSuccess)
		{
			Session->SetGameToken(Token);
		}
	});
	// Both halves differ between the sign-ins, so a mixed pair such as tok-second with 100 would
	// show at once.
	const std::vector<std::pair<std::string, int64>> SignIns = {{"tok-first", 100}, {"tok-second", 200}};
	// Running total over both sign-ins, two requests each: 2 after the first turn and 4 after the
	// second.
	size_t Requests = 0;
	for (const auto& [Token, TokenID] : SignIns)
	{
		// In the fmt pattern a doubled brace stands for one literal brace, and the single pairs
		// take the token and the id.
		Server.QueueResponse(
			{200, fmt::format(R"({{"data":{{"login":{{"token":"{}","gameTokenId":"{}","user":{{"userId":"42"}}}}}}}})", Token, TokenID)});
		Server.QueueResponse({200, R"({"data":{"serverWithLeastClients":null}})"});
		const size_t Before = AtLogin.size();
		Users->Login("a@b.cd", "password1");
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return AtLogin.size() > Before; }));
		EXPECT_EQ(AtLogin.back().GameToken, Token);
		EXPECT_EQ(AtLogin.back().GameTokenID, TokenID);
		// The relay request goes out before OnLoginSuccessful but reaches the server on its own connection; it
		// takes its queued answer before the next sign-in queues more, or the next login could take it instead.
		Requests += 2;
		ASSERT_TRUE(Server.WaitForRequests(Requests));
	}
	EXPECT_EQ(Server.GetNumRequests(), Requests);
}

TEST_F(UserServiceTest, RegistrationSetsUserAndTokenOnly)
{
	// Planted beforehand: a registration answer brings no game token id, so the 5 must still be
	// there afterwards.
	Session->SetGameTokenID(5);
	Server.QueueResponse({200, R"({"data":{"register":{"token":"reg-token","user":{"userId":"17"}}}})"});
	Users->Register("new@example.com", "password1");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Recorder.Registers.empty(); }));
	EXPECT_EQ(Recorder.Registers.front(), std::make_pair(true, std::string("reg-token")));
	EXPECT_EQ(Session->GetUserID(), 17);
	EXPECT_EQ(Session->GetGameTokenID(), 5);
	EXPECT_TRUE(GraphQL->HasAuthToken());
	// Leaves time for an unwanted second request to turn up. Unlike a login, a registration must
	// not start the relay-server query.
	NetworkTest::PumpFor(0.1);
	EXPECT_EQ(Server.GetNumRequests(), 1u);

	// A failure after a success must report an empty token, not the one kept from the first
	// registration.
	Server.QueueResponse({500, ""});
	Users->Register("new@example.com", "password1");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Registers.size() == 2; }));
	EXPECT_EQ(Recorder.Registers.back(), std::make_pair(false, std::string()));
}

TEST(UserServiceWiring, NothingHappensBeforePostSubsystemInit)
{
	// Declared first, so it outlives the game instance's last pump.
	FSignInRecorder Recorder;
	FTestGameInstance Game(UserClasses());
	FLoopbackHttpServer Server;
	// With the endpoint set and the server listening, the skipped PostSubsystemInitAll is the only
	// thing that separates this from a working login.
	Game.Get<UGraphQLService>()->SetEndpoint(Server.GetUrl());
	Recorder.Bind(Game.Get<UUserServiceSubsystem>(), nullptr);
	Game.Get<UUserServiceSubsystem>()->Login("a@b.cd", "password1");
	NetworkTest::PumpFor(0.2);
	EXPECT_EQ(Server.GetNumRequests(), 0u);
	// Even a failure broadcast would break this: the early call is dropped without a word to the
	// content.
	EXPECT_TRUE(Recorder.Logins.empty());
}

// Without a session the login cannot be applied: nothing is stored and the content hears of a failure.
TEST(UserServiceWiring, MissingSessionTurnsSuccessIntoFailure)
{
	FSignInRecorder Recorder;
	FTestGameInstance Game(UserClasses(false));
	Game.PostSubsystemInitAll();
	FLoopbackHttpServer Server;
	UGraphQLService* GraphQL = Game.Get<UGraphQLService>();
	GraphQL->SetEndpoint(Server.GetUrl());
	Recorder.Bind(Game.Get<UUserServiceSubsystem>(), nullptr);
	// The answer is complete and valid, so the failure reported below can only come from the
	// missing session.
	Server.QueueResponse({200, LoginAnswer});
	Game.Get<UUserServiceSubsystem>()->Login("a@b.cd", "password1");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Recorder.Logins.empty(); }));
	EXPECT_EQ(Recorder.Logins.front(), std::make_pair(false, std::string()));
	EXPECT_FALSE(GraphQL->HasAuthToken());
	NetworkTest::PumpFor(0.1);
	// A login that could not be applied must not go on to ask for a relay server.
	EXPECT_EQ(Server.GetNumRequests(), 1u);
}

// The content tells the player why a sign-in failed: the server's code and message for a refusal, the first
// missing field of an incomplete answer, and "no answer" for what never reached the service.
TEST_F(UserServiceTest, LastFailureSaysWhy)
{
	using EKind = FSignInFailure::EKind;
	struct FCase
	{
		FLoopbackHttpServer::FResponse Response;
		EKind Kind;
		// Stays at -1 when the failure did not come with a code from the server.
		int32 Code;
		std::string CodeName;
		std::string Message;
	};
	// For a refusal the code name is found even when the answer holds only a number: 3 gives
	// BAD_PASSWORD. For 77, which has no such name, the codeName under extensions is used. An
	// entry of the errors list that is not an object is passed over and the next one read, so the
	// third row ends with code 2. Incomplete answers name the full path of the first bad field,
	// and an answer that never arrived in usable form leaves every text empty.
	const std::vector<FCase> Cases = {
		{{200, R"({"errors":[{"code":3,"message":"Wrong password","path":["login"]}],"data":null})"}, EKind::Refused, 3, "BAD_PASSWORD",
			"Wrong password"},
		// The code only under extensions, with a name the client does not know by value.
		{{200, R"({"errors":[{"message":"Nope","path":["login"],"extensions":{"code":77,"codeName":"NEW_CODE"}}]})"}, EKind::Refused, 77,
			"NEW_CODE", "Nope"},
		{{200, R"({"errors":["not an object",{"code":2,"message":"No account","path":["login"]}]})"}, EKind::Refused, 2, "EMAIL_NOT_FOUND",
			"No account"},
		{{200, R"({"data":{"login":{"token":"t","user":{"userId":"1"}}}})"}, EKind::Incomplete, -1, "",
			"the login answer has no data.login.gameTokenId"},
		{{200, R"({"data":{"login":{"token":"t","gameTokenId":"4"}}})"}, EKind::Incomplete, -1, "",
			"the login answer has no data.login.user.userId"},
		{{200, R"({"data":{"login":{"token":"t","gameTokenId":"x4","user":{"userId":"1"}}}})"}, EKind::Incomplete, -1, "",
			"the login answer's data.login.gameTokenId is not a decimal 64-bit integer"},
		{{200, R"({"data":{"login":{"token":"t","gameTokenId":"4","user":{"userId":"one"}}}})"}, EKind::Incomplete, -1, "",
			"the login answer's data.login.user.userId is not a decimal 64-bit integer"},
		{{500, ""}, EKind::NoAnswer, -1, "", ""},
		{{200, "garbage"}, EKind::NoAnswer, -1, "", ""},
	};
	for (const FCase& Case : Cases)
	{
		Server.QueueResponse(Case.Response);
		const size_t Before = Recorder.Logins.size();
		Users->Login("a@b.cd", "password1");
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Logins.size() > Before; })) << Case.Response.Body;
		const FSignInFailure& Failure = Users->GetLastFailure(ESignInQuery::Login);
		EXPECT_EQ(Failure.Kind, Case.Kind) << Case.Response.Body;
		EXPECT_EQ(Failure.Code, Case.Code) << Case.Response.Body;
		EXPECT_EQ(Failure.CodeName, Case.CodeName) << Case.Response.Body;
		EXPECT_EQ(Failure.Message, Case.Message) << Case.Response.Body;
		// Failures are kept per query, so a failed login must leave the registration's entry
		// untouched.
		EXPECT_EQ(Users->GetLastFailure(ESignInQuery::Register).Kind, EKind::None);
	}

	Server.QueueResponse({200, R"({"errors":[{"code":4,"message":"E-mail address already registered","path":["register"]}]})"});
	Users->Register("a@b.cd", "password1");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Recorder.Registers.empty(); }));
	// The answer carried only the number 4, so this name was added on the client side.
	EXPECT_EQ(Users->GetLastFailure(ESignInQuery::Register).CodeName, "EMAIL_ALREADY_EXISTS");

	// A success clears the failure of its own query.
	Server.QueueResponse({200, LoginAnswer});
	// This login succeeds, so the relay-server query that follows it needs an answer too.
	Server.QueueResponse({200, R"({"data":{"serverWithLeastClients":null}})"});
	const size_t Before = Recorder.Logins.size();
	Users->Login("a@b.cd", "password1");
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Recorder.Logins.size() > Before; }));
	EXPECT_TRUE(Recorder.Logins.back().first);
	EXPECT_EQ(Users->GetLastFailure(ESignInQuery::Login).Kind, EKind::None);
	// The registration's refusal outlives a successful login and stays readable.
	EXPECT_EQ(Users->GetLastFailure(ESignInQuery::Register).Kind, EKind::Refused);
}
