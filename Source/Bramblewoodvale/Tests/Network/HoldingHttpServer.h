// A loopback HTTP/1.1 server for tear-down tests: it takes any number of connections at once, reads each request
// and holds it unanswered until the test releases the held ones (each then gets one scripted answer) or the server
// stops. Counts connections, requests and who closed each connection. One thread of its own;
// the methods are for the test thread.
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace NetworkTest
{
class FHoldingHttpServer
{
public:
	FHoldingHttpServer();
	~FHoldingHttpServer();
	FHoldingHttpServer(const FHoldingHttpServer&) = delete;
	FHoldingHttpServer& operator=(const FHoldingHttpServer&) = delete;

	bool IsRunning() const { return ListenFd >= 0; }
	// "http://127.0.0.1:PORT/graphql"
	std::string GetUrl() const;
	// Answers every request held now and every later one with Body (status 200), at once.
	void ReleaseAll(std::string Body);
	struct FCounts
	{
		int32 Connections = 0;
		// Requests read in full.
		int32 Held = 0;
		// Connections the client closed before they were answered.
		int32 ClosedByClient = 0;
		int32 Answered = 0;

		int32 Open() const { return Connections - ClosedByClient - Answered; }
	};
	FCounts GetCounts() const;
	// Waits until Predicate(counts) holds; false after TimeoutSeconds.
	template <typename PredicateType>
	bool WaitFor(PredicateType Predicate, double TimeoutSeconds = 10.0)
	{
		std::unique_lock Lock(Mutex);
		return Changed.wait_for(Lock, std::chrono::duration<double>(TimeoutSeconds), [&]() { return Predicate(Counts); });
	}

private:
	void Serve();

	int ListenFd = -1;
	int WakeFd = -1;
	int32 Port = 0;
	std::atomic<bool> bStopping{false};
	std::thread Thread;
	mutable std::mutex Mutex;
	std::condition_variable Changed;
	bool bReleased = false; // guarded by Mutex
	std::string ReleaseBody; // guarded by Mutex
	FCounts Counts; // guarded by Mutex
};
} // namespace NetworkTest
