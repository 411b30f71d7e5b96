// Fixtures shared by the network tests: a game instance with a chosen set of subsystems and a game world, a UDP
// relay stand-in on both loopback families, a one-connection-at-a-time HTTP server on loopback, and the local
// backend started as a child process. Test thread (= game thread) unless a member says otherwise.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "SocketSubsystem.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A plain object to own handler registrations in tests.
class UNetworkTestOwner : public UObject
{
	GENERATED_CLASS(UNetworkTestOwner, UObject)
};

namespace NetworkTest
{
// Pumps game-thread tasks until Condition holds (real-time timeout).
bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds = 10.0);
// Pumps game-thread tasks for a while, for checks that something does not happen.
void PumpFor(double Seconds);

// What a shut-down does with the game-thread tasks already queued when it begins: run them while every service is
// still up, or leave them for the pump after the services were deinitialised, as when a frame ends the game with
// work still queued.
enum class EQueuedWork
{
	RunFirst,
	LeaveQueued,
};

class FTestGameInstance
{
public:
	explicit FTestGameInstance(const std::vector<UClass*>& SubsystemClasses, bool bWithWorld = true);
	~FTestGameInstance();
	FTestGameInstance(const FTestGameInstance&) = delete;
	FTestGameInstance& operator=(const FTestGameInstance&) = delete;

	template <typename T>
	T* Get() const
	{
		return GameInstance->GetSubsystem<T>();
	}
	// PostSubsystemInit on every subsystem that implements it, in creation order (as the content does).
	void PostSubsystemInitAll();
	// Advances the world's clocks and timers (game thread).
	void TickWorld(float DeltaSeconds);
	// Deinitializes every subsystem now and then pumps the game thread (the destructor then only frees).
	void Shutdown(EQueuedWork QueuedWork = EQueuedWork::RunFirst);

	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;

private:
	bool bShutDown = false;
};

// A relay stand-in: one datagram socket on [::1]:P and one on 127.0.0.1:P (same port). Any thread.
class FLoopbackRelay
{
public:
	FLoopbackRelay();
	~FLoopbackRelay();

	int32 GetPort() const { return Port; }
	bool IsOpen() const { return SocketV6 != nullptr && SocketV4 != nullptr; }

	struct FDatagram
	{
		std::vector<uint8> Bytes;
		FInternetAddr From;
	};
	// Waits up to TimeoutSeconds for one datagram on the chosen family.
	std::optional<FDatagram> Receive(bool bIPv4, double TimeoutSeconds = 5.0);
	bool SendTo(bool bIPv4, const std::vector<uint8>& Bytes, const FInternetAddr& To);
	// Closes one family's socket (its port then answers with ICMP port unreachable).
	void Close(bool bIPv4);
	// Binds a closed family's socket again on the same port.
	bool Reopen(bool bIPv4);

	// {"data":{"serverWithLeastClients":{"ip6":...,"ip4":...,"clientPort":...}}} for this relay.
	std::string AssignmentJson() const;

private:
	FSocket* SocketV6 = nullptr;
	FSocket* SocketV4 = nullptr;
	int32 Port = 0;
};

// A loopback HTTP/1.1 server that records each request and answers from a script (one connection per request).
class FLoopbackHttpServer
{
public:
	struct FRequest
	{
		std::string Method;
		std::string Target;
		// Header lines as received ("Name: Value").
		std::vector<std::string> Headers;
		std::string Body;

		// Case-insensitive header lookup; nullopt when absent.
		std::optional<std::string> Header(std::string_view Name) const;
	};
	struct FResponse
	{
		int32 Status = 200;
		std::string Body;
		// Extra header lines sent after the fixed ones ("Name: Value").
		std::vector<std::string> Headers;
	};

	FLoopbackHttpServer();
	~FLoopbackHttpServer();

	// "http://127.0.0.1:PORT/graphql"
	std::string GetUrl() const;
	// Answers for the next requests, in order; when none is queued the default (200 with DefaultBody) is used.
	void QueueResponse(FResponse Response);
	void SetDefaultBody(std::string Body);
	// Waits for the Count-th request (1-based) to have arrived.
	bool WaitForRequests(size_t Count, double TimeoutSeconds = 10.0);
	std::vector<FRequest> GetRequests() const;
	size_t GetNumRequests() const;

private:
	void Serve();

	int ListenFd = -1;
	int32 Port = 0;
	std::atomic<bool> bStopping{false};
	std::thread Thread;
	mutable std::mutex Mutex;
	std::condition_variable Changed;
	std::vector<FRequest> Requests; // guarded by Mutex
	std::deque<FResponse> Script; // guarded by Mutex
	std::string DefaultBody = "{}"; // guarded by Mutex
};

// The local backend as a child process on free ports with an in-memory database (with bSeed, map 1 is created
// and seeded); waits up to 60 s for its ready line (a loaded machine starts node slowly). A test that cannot get
// one fails (REQUIRE_LOCAL_BACKEND), with the backend's own output; it skips only when the machine has no node
// at all and env CI is unset. The one launcher of every C++ test that talks to the real backend.
class FLocalBackend
{
public:
	static constexpr double ReadySeconds = 60.0;

	explicit FLocalBackend(bool bSeed = false);
	~FLocalBackend();

	bool IsRunning() const { return Pid > 0 && !GraphQLUrl.empty(); }
	// Why it is not running (with what the backend wrote to stderr); empty while it runs.
	const std::string& GetFailure() const { return Failure; }
	// Node is not installed and this is no CI run: the one case a test may skip.
	bool ShouldSkip() const { return bNodeMissing && !IsCI(); }
	static bool IsCI();
	const std::string& GetGraphQLUrl() const { return GraphQLUrl; }
	const std::string& GetCdnUrl() const { return CdnUrl; }
	int32 GetRelayPort() const { return RelayPort; }

private:
	int Pid = -1;
	int StdoutFd = -1;
	std::string GraphQLUrl;
	std::string CdnUrl;
	int32 RelayPort = 0;
	std::string Failure;
	bool bNodeMissing = false;
	std::string StderrPath;
};

// At the start of a test body: skips when ShouldSkip, else fails the test when the backend is not running.
#define REQUIRE_LOCAL_BACKEND(Backend) \
	if ((Backend).ShouldSkip()) \
	{ \
		GTEST_SKIP() << (Backend).GetFailure(); \
	} \
	else if (!(Backend).IsRunning()) \
	{ \
		FAIL() << "the local backend did not start: " << (Backend).GetFailure(); \
	}

// A fresh e-mail address for tests that register accounts.
std::string UniqueEmail();
} // namespace NetworkTest
