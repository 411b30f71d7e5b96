// The HTTP module torn down with exchanges in flight: Shutdown at varied moments while requests hang, answer late
// or answer at once and another thread keeps starting more, and the process ending with requests in flight (the
// module's own destruction). Each runs in a child process of its own, since a shut-down module stays shut: there
// every request either is refused or completes exactly once, and nothing touches freed memory (the address
// sanitizer build turns that into a failed child).
#include "HttpModule.h"
#include "LoopbackHttpServer.h"

#include "Async/TaskGraphInterfaces.h"
#include "Tasks/TaskTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using FResponse = FLoopbackHttpServer::FResponse;

// "/hang" never answers, "/slow/N" answers after N milliseconds, anything else at once.
FResponse HangSlowOrEcho(const FLoopbackHttpServer::FRequest& Request)
{
	FResponse Response;
	if (Request.Target == "/hang")
	{
		Response.bHang = true;
	}
	else if (Request.Target.starts_with("/slow/"))
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(Request.Target.substr(6))));
		Response.Body = "late";
	}
	else
	{
		Response.Body = "now";
	}
	return Response;
}

std::string PathFor(int32 Index)
{
	switch (Index % 3)
	{
	case 0: return "/hang";
	case 1: return "/slow/" + std::to_string(Index % 25);
	default: return "/echo";
	}
}

// Counts the completions of one request; shared with its binding, so it outlives whatever the test holds.
struct FCalls
{
	std::atomic<int32> Count{0};
};

class FRequestSet
{
public:
	explicit FRequestSet(const FLoopbackHttpServer& InServer) : Server(InServer) {}

	// True when the module took the request. A refused one is kept too: it must never complete.
	bool Start(int32 Index)
	{
		FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Server.Url(PathFor(Index)));
		auto Calls = std::make_shared<FCalls>();
		Request->OnProcessRequestComplete().BindLambda([Calls](FHttpRequestPtr, FHttpResponsePtr, bool) { Calls->Count.fetch_add(1); });
		const bool bTaken = Request->ProcessRequest();
		std::lock_guard Lock(Mutex);
		(bTaken ? Started : Refused).push_back({Request, Calls});
		return bTaken;
	}

	// Requests that completed other than once: {not yet, more than once}.
	std::pair<int32, int32> CountWrong() const
	{
		std::lock_guard Lock(Mutex);
		int32 Missing = 0;
		int32 Repeated = 0;
		for (const auto& Entry : Started)
		{
			const int32 Count = Entry.second->Count.load();
			Missing += Count == 0 ? 1 : 0;
			Repeated += Count > 1 ? 1 : 0;
		}
		return {Missing, Repeated};
	}

	// Refused requests: {completed all the same, all of them}.
	std::pair<int32, int32> CountRefusedCompleted() const
	{
		std::lock_guard Lock(Mutex);
		return {static_cast<int32>(
					std::count_if(Refused.begin(), Refused.end(), [](const auto& Entry) { return Entry.second->Count.load() != 0; })),
			static_cast<int32>(Refused.size())};
	}

	size_t Num() const
	{
		std::lock_guard Lock(Mutex);
		return Started.size();
	}

private:
	const FLoopbackHttpServer& Server;
	mutable std::mutex Mutex;
	std::vector<std::pair<FHttpRequestRef, std::shared_ptr<FCalls>>> Started; // guarded by Mutex
	std::vector<std::pair<FHttpRequestRef, std::shared_ptr<FCalls>>> Refused; // guarded by Mutex
};

int Fail(const char* What, int32 A, int32 B)
{
	std::fprintf(stderr, "%s: %d, %d\n", What, A, B);
	std::fflush(stderr);
	return 1;
}

// In the child: requests of every kind in flight, more started from another thread, Shutdown after DelayMs.
int ShutDownWhileBusy(int32 DelayMs)
{
	FLoopbackHttpServer Server(&HangSlowOrEcho);
	if (!Server.IsRunning())
	{
		return Fail("no server", 0, 0);
	}
	FRequestSet Requests(Server);
	for (int32 Index = 0; Index < 90; ++Index)
	{
		if (!Requests.Start(Index))
		{
			return Fail("refused before shutdown", Index, 0);
		}
	}
	std::atomic<bool> bStop{false};
	std::thread Starter([&]() {
		for (int32 Index = 0; !bStop.load() && Index < 2000; ++Index)
		{
			Requests.Start(Index);
			std::this_thread::yield();
		}
	});
	const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DelayMs);
	UE::Tasks::Testing::PumpGameThreadUntil([&]() { return std::chrono::steady_clock::now() >= Until; }, 5.0);
	FHttpModule::Get().Shutdown();
	bStop.store(true);
	Starter.join();

	if (FHttpModule::IsAvailable() || Requests.Start(0))
	{
		return Fail("a shut-down module took a request", 0, 0);
	}
	UE::Tasks::Testing::PumpGameThreadUntil([&]() { return Requests.CountWrong().first == 0; }, 20.0);
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(5.0);
	const auto [Missing, Repeated] = Requests.CountWrong();
	if (Missing != 0 || Repeated != 0)
	{
		return Fail("requests not completed exactly once (missing, repeated)", Missing, Repeated);
	}
	const auto [RefusedCompleted, RefusedTotal] = Requests.CountRefusedCompleted();
	if (RefusedCompleted != 0)
	{
		return Fail("refused requests that completed (completed, refused)", RefusedCompleted, RefusedTotal);
	}
	return 0;
}

// In the child: the process ends with requests in flight and without Shutdown; the module's destruction ends them.
void ExitWhileBusy()
{
	// Made before the module (which the first request makes), so destroyed after it: the server still serves
	// while the module goes down at exit, and then stops and joins its threads.
	static FLoopbackHttpServer Server(&HangSlowOrEcho);
	static FRequestSet Requests(Server);
	for (int32 Index = 0; Index < 60; ++Index)
	{
		Requests.Start(Index);
	}
	UE::Tasks::Testing::PumpGameThreadUntil([]() { return false; }, 0.01);
	// And some the exchange thread has not even taken up yet when the exit begins.
	for (int32 Index = 60; Index < 120; ++Index)
	{
		Requests.Start(Index);
	}
	std::exit(0);
}
} // namespace

TEST(HttpModuleShutdown, EveryRequestIsRefusedOrCompletesOnceWhateverTheMoment)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (const int32 DelayMs : {0, 1, 3, 10, 30})
	{
		EXPECT_EXIT(std::exit(ShutDownWhileBusy(DelayMs)), ::testing::ExitedWithCode(0), "") << "shut down after " << DelayMs << " ms";
	}
}

TEST(HttpModuleShutdown, TheProcessMayEndWithRequestsInFlight)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (int32 Round = 0; Round < 3; ++Round)
	{
		EXPECT_EXIT(ExitWhileBusy(), ::testing::ExitedWithCode(0), "") << "round " << Round;
	}
}
