// The HTTP requests one service has in flight, so that the service can end them all when it is torn down: Start
// records a request and hands it to the HTTP module, Finish forgets it once its completion ran, and Close cancels
// every recorded one and refuses later starts. A service calls Close from its Deinitialize; completions that come
// after it (a cancel's own completion included) find IsClosed true and are dropped. Any thread.
#pragma once

#include "CoreTypes.h"
#include "HttpFwd.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

class FHttpRequestsInFlight
{
public:
	// False when closed (the request is not started) or when the HTTP module refused the request.
	bool Start(const FHttpRequestRef& Request);
	void Finish(const FHttpRequestPtr& Request);
	// Cancels every request in flight; they complete with no response, as a cancel does.
	void Close();
	bool IsClosed() const { return bClosed.load(); }

private:
	mutable std::mutex Mutex;
	std::unordered_set<FHttpRequestPtr> Requests; // guarded by Mutex
	std::atomic<bool> bClosed{false}; // written under Mutex
};
