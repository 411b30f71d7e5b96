// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: keep-alive connections, one thread per connection,
// a handler function that answers each request, and a record of what arrived. Started and stopped by a test.
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FLoopbackHttpServer
{
public:
	struct FRequest
	{
		std::string Method;
		std::string Target;
		std::vector<std::pair<std::string, std::string>> Headers;
		std::string Body;

		// First header of that name (any case), or empty.
		std::string Header(std::string_view Name) const;
		bool HasHeader(std::string_view Name) const;
	};
	struct FResponse
	{
		int32 Status = 200;
		std::vector<std::pair<std::string, std::string>> Headers;
		std::string Body;
		// Sends the body in chunks without a Content-Length.
		bool bChunked = false;
		// Never answers; the connection stays open until the client gives up or the server stops.
		bool bHang = false;
	};
	using FHandler = std::function<FResponse(const FRequest&)>;

	explicit FLoopbackHttpServer(FHandler InHandler);
	~FLoopbackHttpServer();
	FLoopbackHttpServer(const FLoopbackHttpServer&) = delete;
	FLoopbackHttpServer& operator=(const FLoopbackHttpServer&) = delete;

	bool IsRunning() const { return ListenSocket >= 0; }
	int32 GetPort() const { return Port; }
	std::string Url(std::string_view Path) const { return "http://127.0.0.1:" + std::to_string(Port) + std::string(Path); }
	int32 GetConnectionCount() const { return ConnectionCount.load(); }
	std::vector<FRequest> GetRequests() const;

private:
	void AcceptLoop();
	void ServeConnection(int Socket);
	bool WaitReadable(int Socket) const;

	FHandler Handler;
	int ListenSocket = -1;
	int32 Port = 0;
	std::atomic<bool> bStopping{false};
	std::atomic<int32> ConnectionCount{0};
	std::thread Acceptor;
	mutable std::mutex Mutex;
	std::vector<std::thread> Connections; // guarded by Mutex
	std::vector<FRequest> Requests; // guarded by Mutex
};
