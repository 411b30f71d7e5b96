#include "Network/Infrastructure/HttpRequestsInFlight.h"

#include "Interfaces/IHttpRequest.h"

#include <vector>

bool FHttpRequestsInFlight::Start(const FHttpRequestRef& Request)
{
	// Held across ProcessRequest so that a Close on another thread either sees the request or makes it refused:
	// ProcessRequest only queues the exchange and never calls back into the caller.
	std::lock_guard Lock(Mutex);
	if (bClosed.load() || !Request)
	{
		return false;
	}
	if (!Request->ProcessRequest())
	{
		return false;
	}
	Requests.insert(Request);
	return true;
}

void FHttpRequestsInFlight::Finish(const FHttpRequestPtr& Request)
{
	std::lock_guard Lock(Mutex);
	Requests.erase(Request);
}

void FHttpRequestsInFlight::Close()
{
	std::unordered_set<FHttpRequestPtr> Open;
	{
		std::lock_guard Lock(Mutex);
		bClosed.store(true);
		Open.swap(Requests);
	}
	for (const FHttpRequestPtr& Request : Open)
	{
		Request->CancelRequest();
	}
}
