// Tear-down of the services that talk HTTP while their requests are in flight: the game instance shuts down before
// any request reached the server, while the server holds some or all of them unanswered, or while answers are on
// their way. Once deinitialised, a service ends its requests (the server sees each connection closed) and tells
// the content nothing more; the content's bindings stand in for objects that are gone by then.
#include "Network/GraphQL/GraphQLService.h"
#include "Network/HoldingHttpServer.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"
#include "Voxels/Core/ChunkDataReceiver.h"

#include "Tasks/Task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using NetworkTest::FHoldingHttpServer;
using NetworkTest::FTestGameInstance;

namespace
{
const char* LoginAnswer = R"({"data":{"login":{"token":"tok-1","gameTokenId":"7","user":{"userId":"42"}}}})";

// What the content saw. A call is late when a service it watches is no longer initialised (or no longer exists)
// at the moment of the call: that is decided then, so the pump inside the shut-down counts as much as any later
// one. Game thread only, as every binding of the content runs there.
struct FContentProbe
{
	std::vector<TWeakObjectPtr<USubsystem>> Watched;
	int32 LateCalls = 0;

	void Watch(USubsystem* Subsystem) { Watched.emplace_back(Subsystem); }

	void Call()
	{
		for (const TWeakObjectPtr<USubsystem>& Weak : Watched)
		{
			const USubsystem* Subsystem = Weak.Get();
			if (Subsystem == nullptr || !Subsystem->IsInitialized())
			{
				++LateCalls;
				return;
			}
		}
	}
};

// The chunk data manager's side of the downloads.
class FProbeReceiver : public IChunkDataReceiver
{
public:
	explicit FProbeReceiver(std::shared_ptr<FContentProbe> InProbe) : Probe(std::move(InProbe)) {}
	void OnCDNDataReceived(bool, const FInt64Vector&, const FChunkDataContainer&) override { Probe->Call(); }
	void OnGetChunkDataReceived(bool, std::vector<FChunkDataContainer>&) override { Probe->Call(); }
	void OnVoxelListDataReceived(bool, const FInt64Vector&, const FChunkDataContainer&) override { Probe->Call(); }

private:
	std::shared_ptr<FContentProbe> Probe;
};

enum class EMoment
{
	BeforeAnyReachedTheServer,
	SomeHeld,
	AllHeld,
	WhileAnswering,
};

struct FMomentCase
{
	const char* Name;
	EMoment Moment;
};
const FMomentCase Moments[] = {
	{"before any reached the server", EMoment::BeforeAnyReachedTheServer},
	{"some held", EMoment::SomeHeld},
	{"all held", EMoment::AllHeld},
	{"while answering", EMoment::WhileAnswering},
};
constexpr int32 Rounds = 6;
// Even rounds run what the game thread has queued before the services go; odd rounds leave it for afterwards.
NetworkTest::EQueuedWork QueuedWorkIn(int32 Round)
{
	return Round % 2 == 0 ? NetworkTest::EQueuedWork::RunFirst : NetworkTest::EQueuedWork::LeaveQueued;
}

// Waits for the moment of the shut-down (Total requests were sent); false when the server never got there.
bool ReachMoment(EMoment Moment, int32 Round, int32 Total, FHoldingHttpServer& Server, const std::string& Answer)
{
	using FCounts = FHoldingHttpServer::FCounts;
	switch (Moment)
	{
	case EMoment::BeforeAnyReachedTheServer: return true;
	case EMoment::SomeHeld: return Server.WaitFor([&](const FCounts& Counts) { return Counts.Held >= 1 + Round * (Total - 1) / Rounds; });
	case EMoment::AllHeld: return Server.WaitFor([&](const FCounts& Counts) { return Counts.Held == Total; });
	case EMoment::WhileAnswering:
		if (!Server.WaitFor([&](const FCounts& Counts) { return Counts.Held == Total; }))
		{
			return false;
		}
		Server.ReleaseAll(Answer);
		if (Round == 1)
		{
			// Every answer is read while nothing pumps: their completions wait in the game thread's queue.
			if (!Server.WaitFor([&](const FCounts& Counts) { return Counts.Answered == Total; }))
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
			return true;
		}
		// Answers arrive before, during and after the shut-down as the rounds go.
		NetworkTest::PumpFor(0.002 * Round);
		if (QueuedWorkIn(Round) == NetworkTest::EQueuedWork::LeaveQueued)
		{
			// The answer tasks that started finish, so what they hand the game thread waits there for the shut-down.
			UE::Tasks::WaitUntilIdle(5.0);
		}
		return true;
	}
	return false;
}

// After Game.Shutdown(): nothing that had not gone out yet goes out, what was out was cancelled rather than left
// to the server, and whatever the server still holds then gets an answer that must reach nobody.
void ExpectEveryRequestEnded(FHoldingHttpServer& Server, const std::string& Answer)
{
	UE::Tasks::WaitUntilIdle(5.0);
	NetworkTest::PumpFor(0.05);
	EXPECT_TRUE(Server.WaitFor([](const FHoldingHttpServer::FCounts& Counts) { return Counts.Open() == 0; }, 5.0))
		<< "connections still open: " << Server.GetCounts().Open();
	Server.ReleaseAll(Answer);
	NetworkTest::PumpFor(0.05);
	UE::Tasks::WaitUntilIdle(5.0);
	NetworkTest::PumpFor(0.02);
}
} // namespace

TEST(ServiceTeardown, SignInRequestsInFlightEndAndReachNobodyOnceDeinitialized)
{
	// Five of each kind stays under the HTTP module's connections per host, so every one can be held at once.
	constexpr int32 PerKind = 5;
	constexpr int32 Total = 3 * PerKind;
	for (const FMomentCase& Case : Moments)
	{
		for (int32 Round = 0; Round < Rounds; ++Round)
		{
			SCOPED_TRACE(testing::Message() << Case.Name << ", round " << Round);
			FHoldingHttpServer Server;
			ASSERT_TRUE(Server.IsRunning());
			auto Probe = std::make_shared<FContentProbe>();
			{
				FTestGameInstance Game({UQueryMessageParser::StaticClass(), UGraphQLService::StaticClass(),
					UUserServiceSubsystem::StaticClass(), UGameSessionSubsystem::StaticClass()});
				Game.PostSubsystemInitAll();
				UGraphQLService* GraphQL = Game.Get<UGraphQLService>();
				UUserServiceSubsystem* Users = Game.Get<UUserServiceSubsystem>();
				Probe->Watch(GraphQL);
				Probe->Watch(Users);
				GraphQL->SetEndpoint(Server.GetUrl());
				Users->OnLoginSuccessful.AddLambda([Probe](bool, const std::string&) { Probe->Call(); });
				Users->OnRegisterSuccessful.AddLambda([Probe](bool, const std::string&) { Probe->Call(); });
				GraphQL->OnGraphQLResponse.BindLambda([Probe](bool, const std::string&) { Probe->Call(); });
				GraphQL->OnTeleport.AddLambda([Probe](bool) { Probe->Call(); });

				for (int32 Index = 0; Index < PerKind; ++Index)
				{
					Users->Login("a@b.cd", "password1");
					Users->Register("a@b.cd", "password1");
					GraphQL->ExecuteQueryByID(EGraphQLQuery::TeleportRequest, TOrderedMap<std::string, std::string>(), true, false);
				}
				ASSERT_TRUE(ReachMoment(Case.Moment, Round, Total, Server, LoginAnswer));
				Game.Shutdown(QueuedWorkIn(Round));
				ExpectEveryRequestEnded(Server, LoginAnswer);
			}
			EXPECT_EQ(Probe->LateCalls, 0);
		}
	}
}

TEST(ServiceTeardown, ChunkDownloadsInFlightEndAndReachNobodyOnceDeinitialized)
{
	constexpr int32 Total = 12;
	const std::string ChunkFile(4096, '\x05');
	for (const FMomentCase& Case : Moments)
	{
		for (int32 Round = 0; Round < Rounds; ++Round)
		{
			SCOPED_TRACE(testing::Message() << Case.Name << ", round " << Round);
			FHoldingHttpServer Server;
			ASSERT_TRUE(Server.IsRunning());
			auto Probe = std::make_shared<FContentProbe>();
			FProbeReceiver Receiver(Probe);
			UNetworkTestOwner* Owner = NewObject<UNetworkTestOwner>();
			{
				FTestGameInstance Game({UGameSessionSubsystem::StaticClass(), UCDNServiceSubsystem::StaticClass()});
				Game.PostSubsystemInitAll();
				UCDNServiceSubsystem* CDN = Game.Get<UCDNServiceSubsystem>();
				Probe->Watch(CDN);
				std::string Endpoint = Server.GetUrl();
				Endpoint.resize(Endpoint.rfind('/'));
				CDN->SetCDNEndpoint(Endpoint);
				CDN->SetChunkDataReceiver(Owner, &Receiver);
				for (int32 Index = 0; Index < Total; ++Index)
				{
					ASSERT_TRUE(CDN->GetChunkCDN(Index, 0, -Index));
				}
				ASSERT_TRUE(ReachMoment(Case.Moment, Round, Total, Server, ChunkFile));
				Game.Shutdown(QueuedWorkIn(Round));
				ExpectEveryRequestEnded(Server, ChunkFile);
			}
			Owner->ConditionalBeginDestroy();
			EXPECT_EQ(Probe->LateCalls, 0);
		}
	}
}
