/*
 * Feeds GraphQL-style JSON replies to the parser and checks the query type, the object and the
 * error details it gives back. Each test gets a new fixture, whose game instance is asked for the
 * parser as its one subsystem and has no world. Classify looks at the type that ParseResponse
 * returns, while Parse keeps the object it fills in, which the error getters then read. Most cases
 * sit in tables of body and expected type, and a failing row prints its body.
 */
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/NetworkTestFixtures.h"

#include <gtest/gtest.h>

using NetworkTest::FTestGameInstance;

namespace
{
class QueryMessageParserTest : public ::testing::Test
{
protected:
	// Must stay above Parser: members are initialised in declaration order, and Parser is looked
	// up in this game instance.
	FTestGameInstance Game{{UQueryMessageParser::StaticClass()}, false};
	UQueryMessageParser* Parser = Game.Get<UQueryMessageParser>();

	EQueryResponseType Classify(const std::string& Body, bool* bOutHasObject = nullptr)
	{
		// Starts null, so a non-null pointer after the call means the parser handed an object out.
		std::shared_ptr<FJsonObject> Object;
		const EQueryResponseType Type = Parser->ParseResponse(Body, Object);
		if (bOutHasObject != nullptr)
		{
			*bOutHasObject = Object != nullptr;
		}
		return Type;
	}
	std::shared_ptr<FJsonObject> Parse(const std::string& Body)
	{
		// The type is dropped on purpose: a reply with errors classifies as Error, yet its object
		// still comes back and is what the error getters need.
		std::shared_ptr<FJsonObject> Object;
		Parser->ParseResponse(Body, Object);
		return Object;
	}
};
} // namespace

TEST_F(QueryMessageParserTest, ClassifiesByRootField)
{
	struct FCase
	{
		const char* Body;
		EQueryResponseType Expected;
	};
	// The field name decides, not its value, so a null login still counts, and case is ignored. A
	// non-empty errors array overrides the data, while an empty one does not. A root that is an
	// array gives Error even with a login inside.
	const std::vector<FCase> Cases = {
		{R"({"data":{"login":{"token":"t"}}})", EQueryResponseType::Login},
		{R"({"data":{"login":null}})", EQueryResponseType::Login},
		{R"({"data":{"LOGIN":{}}})", EQueryResponseType::Login},
		{R"({"data":{"register":{}}})", EQueryResponseType::Register},
		{R"({"data":{"serverWithLeastClients":{}}})", EQueryResponseType::UDP_Info},
		{R"({"data":{"getChunksByDistance":{}}})", EQueryResponseType::GetChunkByDistance},
		{R"({"data":{"updateChunk":{}}})", EQueryResponseType::UpdateChunk},
		{R"({"data":{"getVoxelList":{}}})", EQueryResponseType::VoxelList},
		{R"({"data":{"createAvatar":{}}})", EQueryResponseType::CreateAvatar},
		{R"({"data":{"myAvatars":[]}})", EQueryResponseType::MyAvatars},
		{R"({"data":{"updateAvatar":{}}})", EQueryResponseType::UpdateAvatar},
		{R"({"data":{"updateAvatarState":{}}})", EQueryResponseType::UpdateAvatarState},
		{R"({"data":{"teleportRequest":{"success":true}}})", EQueryResponseType::TeleportRequest},
		// The earliest name of the table wins, whatever the field order.
		{R"({"data":{"register":{},"login":{}}})", EQueryResponseType::Login},
		{R"({"data":{"listVoxelUpdatesByDistance":{}}})", EQueryResponseType::Error},
		{R"({"data":{"somethingElse":{}}})", EQueryResponseType::Error},
		{R"({"data":{"login":{}},"errors":[{"message":"x"}]})", EQueryResponseType::Error},
		{R"({"data":{"login":{}},"errors":[]})", EQueryResponseType::Login},
		{R"({"data":"login"})", EQueryResponseType::Error},
		{R"({"errors":[{"path":["login"]}]})", EQueryResponseType::Error},
		{R"([{"data":{"login":{}}}])", EQueryResponseType::Error},
		{"", EQueryResponseType::Error},
		{"not json", EQueryResponseType::Error},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Classify(Case.Body), Case.Expected) << Case.Body;
	}
	// Starts true so that the first false has to come from Classify. The second body is valid
	// JSON, but its root is no object.
	bool bHasObject = true;
	Classify("not json", &bHasObject);
	EXPECT_FALSE(bHasObject);
	Classify("[1]", &bHasObject);
	EXPECT_FALSE(bHasObject);
}

TEST_F(QueryMessageParserTest, ReadsErrors)
{
	// Mixes good and odd entries: the bare string is skipped, code "4" is read as a number and
	// message 5 as text, and a missing code or an object as message adds nothing. Path elements of
	// all errors end up in one flat list, with 0 and true turned into text.
	const std::shared_ptr<FJsonObject> Response = Parse(R"({"errors":[
		{"code":3,"message":"Bad password","path":["login"]},
		"not an object",
		{"code":"4","message":5},
		{"message":{"nested":true},"path":["register",0,true]}
	]})");
	EXPECT_EQ(Parser->GetErrorCodes(Response), (std::vector<int32>{3, 4}));
	EXPECT_EQ(Parser->GetErrorMessages(Response), (std::vector<std::string>{"Bad password", "5"}));
	EXPECT_EQ(Parser->GetErrorPaths(Response), (std::vector<std::string>{"login", "register", "0", "true"}));
	// The later error names register, but the first path that names a query wins.
	EXPECT_EQ(Parser->GetErroredQueryType(Response), EQueryResponseType::Login);

	// A null object, as left by an unparsable body, is accepted by the getters and reads as no
	// errors.
	EXPECT_TRUE(Parser->GetErrorCodes(nullptr).empty());
	EXPECT_TRUE(Parser->GetErrorMessages(nullptr).empty());
	EXPECT_TRUE(Parser->GetErrorPaths(Parse(R"({"data":{}})")).empty());
	EXPECT_EQ(Parser->GetErroredQueryType(nullptr), EQueryResponseType::Error);
}

TEST_F(QueryMessageParserTest, NamesTheFailedQuery)
{
	struct FCase
	{
		const char* Body;
		EQueryResponseType Expected;
	};
	// An error without a path is passed over in favour of the next one, and a trailing index such
	// as 0 does not disturb the match. Unknown names, an empty path and an empty errors array fall
	// back to Error.
	const std::vector<FCase> Cases = {
		{R"({"errors":[{"path":["register"]}]})", EQueryResponseType::Register},
		{R"({"errors":[{"path":["REGISTER",0]}]})", EQueryResponseType::Register},
		{R"({"errors":[{"message":"no path"},{"path":["login"]}]})", EQueryResponseType::Login},
		{R"({"errors":[{"path":["serverWithLeastClients"]}]})", EQueryResponseType::UDP_Info},
		{R"({"errors":[{"path":["teleportRequest"]}]})", EQueryResponseType::TeleportRequest},
		{R"({"errors":[{"path":["listVoxelUpdatesByDistance"]}]})", EQueryResponseType::Error},
		{R"({"errors":[{"path":[]}]})", EQueryResponseType::Error},
		{R"({"errors":[]})", EQueryResponseType::Error},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Parser->GetErroredQueryType(Parse(Case.Body)), Case.Expected) << Case.Body;
	}
}
