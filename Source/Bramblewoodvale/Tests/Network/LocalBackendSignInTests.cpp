// Sign-in, registration and the relay against the real local backend, started as a child process.
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"

#include "Misc/Guid.h"

#include <gtest/gtest.h>

using NetworkTest::FLocalBackend;
using NetworkTest::FTestGameInstance;

namespace
{
// The subsystems that a client needs for sign-in, relay traffic and actor updates; FClient creates
// no others.
std::vector<UClass*> ClientClasses()
{
	return {UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(), UQueryMessageParser::StaticClass(),
		UNetworkMessageParser::StaticClass(), UGraphQLService::StaticClass(), UUserServiceSubsystem::StaticClass(),
		UUDPSubsystem::StaticClass(), UWorkerThreadsSubsystem::StaticClass(), UActorServiceSubsystem::StaticClass()};
}

// One signed-in client: what the content does, in code.
struct FClient
{
	// Declared first because members are initialised in declaration order and the three pointers
	// below are looked up in it.
	FTestGameInstance Game{ClientClasses()};
	UUserServiceSubsystem* Users = Game.Get<UUserServiceSubsystem>();
	UGameSessionSubsystem* Session = Game.Get<UGameSessionSubsystem>();
	UUDPSubsystem* UDP = Game.Get<UUDPSubsystem>();
	std::vector<std::pair<bool, std::string>> Logins;
	std::vector<bool> Registers;
	std::vector<bool> Endpoints;

	explicit FClient(const FLocalBackend& Backend)
	{
		// The subsystems finish their second initialisation step before the endpoint, map and UUID
		// are set on them.
		Game.PostSubsystemInitAll();
		Game.Get<UGraphQLService>()->SetEndpoint(Backend.GetGraphQLUrl());
		Session->SetMapID(1);
		Session->SetUUID(FGuid::NewGuid().ToString());
		// The handlers append each outcome to a list, so the helpers below can tell a new answer
		// from an earlier one by the list's size.
		Users->OnLoginSuccessful.AddLambda([this](bool bSuccess, const std::string& Token) {
			Logins.emplace_back(bSuccess, Token);
			if (bSuccess)
			{
				// The session gets the token from this handler, before Login returns, because
				// PumpUntil sees the longer list only after the handler has run.
				Session->SetGameToken(Token);
			}
		});
		Users->OnRegisterSuccessful.AddLambda([this](bool bSuccess, const std::string&) { Registers.push_back(bSuccess); });
		UDP->OnUDPEndpointSet.AddLambda([this](bool bSuccess) { Endpoints.push_back(bSuccess); });
	}

	bool Register(const std::string& Email, const std::string& Password)
	{
		// Taken before the request goes out. A second call on the same client therefore waits for
		// its own answer: with one result already stored, it waits for a size of 2.
		const size_t Before = Registers.size();
		Users->Register(Email, Password);
		// False means a refusal or no answer within the default timeout; back() is read only after
		// an entry has arrived.
		return NetworkTest::PumpUntil([&]() { return Registers.size() > Before; }) && Registers.back();
	}
	bool Login(const std::string& Email, const std::string& Password)
	{
		const size_t Before = Logins.size();
		Users->Login(Email, Password);
		return NetworkTest::PumpUntil([&]() { return Logins.size() > Before; }) && Logins.back().first;
	}
};

} // namespace

TEST(LocalBackendSignIn, RegisterThenLoginOpensTheRelay)
{
	FLocalBackend Backend;
	REQUIRE_LOCAL_BACKEND(Backend);
	FClient Client(Backend);
	const std::string Email = NetworkTest::UniqueEmail();

	// The address is not registered yet, so the sign-in has to fail.
	EXPECT_FALSE(Client.Login(Email, "password-one"));
	ASSERT_TRUE(Client.Register(Email, "password-one"));
	EXPECT_GT(Client.Session->GetUserID(), 0);
	// The same address a second time is refused, even with the same password.
	EXPECT_FALSE(Client.Register(Email, "password-one"));

	EXPECT_FALSE(Client.Login(Email, "wrong-password"));
	// Comes after the failed attempts, so it also shows that they did not block the account.
	ASSERT_TRUE(Client.Login(Email, "password-one"));
	EXPECT_NE(Client.Session->GetGameTokenID(), 0);
	EXPECT_EQ(Client.Session->GetGameToken().size(), 64u);

	// The endpoint result arrives through its own callback, possibly after Login has returned, so
	// it needs a wait of its own.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Client.Endpoints.empty(); }));
	EXPECT_TRUE(Client.Endpoints.back());
	EXPECT_TRUE(Client.UDP->HasSocketV6());
	EXPECT_TRUE(Client.UDP->HasSocketV4());

	// The relay only keeps (and keeps alive) clients whose frames carry a valid signature.
	Client.Game.Get<UActorServiceSubsystem>()->SendActorUpdate(0, 0, 0, Client.Session->GetUUID(), FActorState());
	// Any message coming back proves that the relay accepted the signed frame sent above.
	EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return Client.UDP->GetTrafficTotals().MessagesReceived > 0; }, 10.0));
}

TEST(LocalBackendSignIn, ActorUpdatesTravelBetweenTwoClients)
{
	FLocalBackend Backend;
	REQUIRE_LOCAL_BACKEND(Backend);
	FClient Sender(Backend);
	FClient Receiver(Backend);
	// Each client gets its own address and account, and both need a successful endpoint before any
	// actor traffic starts.
	for (FClient* Client : {&Sender, &Receiver})
	{
		const std::string Email = NetworkTest::UniqueEmail();
		ASSERT_TRUE(Client->Register(Email, "password-two"));
		ASSERT_TRUE(Client->Login(Email, "password-two"));
		ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Client->Endpoints.empty() && Client->Endpoints.back(); }));
	}
	UActorServiceSubsystem* ReceiverActors = Receiver.Game.Get<UActorServiceSubsystem>();
	// The receiver must be known to the relay before it is sent anything.
	ReceiverActors->SendActorUpdate(0, 0, 0, Receiver.Session->GetUUID(), FActorState());
	// A first message from the relay shows that it has registered the receiver; without this wait
	// the sender's single update could arrive too early to be passed on.
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Receiver.UDP->GetTrafficTotals().MessagesReceived > 0; }, 10.0));

	FActorState State;
	State.Position = FVector(1.0, 2.0, 3.0);
	Sender.Game.Get<UActorServiceSubsystem>()->SendActorUpdate(4, 5, 6, Sender.Session->GetUUID(), State);
	// Arrival is read from the receiver's count of dropped updates, not from an actor. The
	// received total would prove nothing here, as it was already above 0 before the sender sent.
	EXPECT_TRUE(NetworkTest::PumpUntil([&]() { return ReceiverActors->GetNumUpdatesDropped() > 0; }, 10.0));
}
