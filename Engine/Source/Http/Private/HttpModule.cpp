/*
 * Ties libcurl's global setup and the exchange manager to one lazily built module object. Requests
 * are created here but reach the manager by themselves through Get and GetManager, and the default
 * limits are stored in the manager's atomics.
 */
#include "HttpModule.h"

#include "CurlHttpManager.h"
#include "CurlHttpRequest.h"

#include <curl/curl.h>

#include <atomic>

DEFINE_LOG_CATEGORY(LogHttp);

namespace
{
std::atomic<bool> GAvailableForTesting{true};
std::atomic<bool> GShutDown{false};
} // namespace

FHttpModule::FHttpModule()
{
	curl_global_init(CURL_GLOBAL_DEFAULT);
	Manager = std::make_unique<FCurlHttpManager>();
}

FHttpModule::~FHttpModule()
{
	Shutdown();
	// The manager goes before the global cleanup, because its thread and handles use libcurl.
	Manager.reset();
	curl_global_cleanup();
}

FHttpModule& FHttpModule::Get()
{
	static FHttpModule Instance;
	return Instance;
}

bool FHttpModule::IsAvailable()
{
	// The order matters: after shutdown the flag ends the test before Get is called, so the module
	// object is not touched during or after its destruction.
	return GAvailableForTesting.load() && !GShutDown.load() && Get().Manager->IsRunning();
}

void FHttpModule::SetAvailableForTesting(bool bAvailable)
{
	GAvailableForTesting.store(bAvailable);
}

FHttpRequestRef FHttpModule::CreateRequest()
{
	return std::make_shared<FCurlHttpRequest>();
}

void FHttpModule::SetHttpTimeout(double Seconds)
{
	Manager->DefaultTimeoutSeconds.store(Seconds);
}

double FHttpModule::GetHttpTimeout() const
{
	return Manager->DefaultTimeoutSeconds.load();
}

void FHttpModule::SetHttpConnectionTimeout(double Seconds)
{
	Manager->DefaultConnectTimeoutSeconds.store(Seconds);
}

double FHttpModule::GetHttpConnectionTimeout() const
{
	return Manager->DefaultConnectTimeoutSeconds.load();
}

void FHttpModule::SetMaxResponseBytes(uint64 Bytes)
{
	Manager->DefaultMaxResponseBytes.store(Bytes);
}

uint64 FHttpModule::GetMaxResponseBytes() const
{
	return Manager->DefaultMaxResponseBytes.load();
}

void FHttpModule::Shutdown()
{
	GShutDown.store(true);
	if (Manager)
	{
		Manager->Shutdown();
	}
}
