// The HTTP client: FHttpModule::Get().CreateRequest() gives a request; all exchanges run on one thread of the
// module's own over libcurl's multi interface, which reuses connections and runs hundreds of requests at once.
// TLS peers are always verified. Nothing here logs headers, bodies or query strings. Any thread.
#pragma once

#include "CoreTypes.h"
#include "HttpFwd.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Logging/LogMacros.h"

#include <memory>

DECLARE_LOG_CATEGORY_EXTERN(LogHttp, Log, All);

class FCurlHttpManager;

class FHttpModule
{
public:
	static constexpr double DefaultTimeoutSeconds = 30.0;
	static constexpr double DefaultConnectTimeoutSeconds = 10.0;
	static constexpr uint64 DefaultMaxResponseBytes = 64ull * 1024 * 1024;

	static FHttpModule& Get();
	// False after Shutdown, or while a test made the module unavailable.
	static bool IsAvailable();
	// Lets tests of callers see the module as absent. Any thread.
	static void SetAvailableForTesting(bool bAvailable);

	FHttpRequestRef CreateRequest();

	// Defaults for requests started later.
	void SetHttpTimeout(double Seconds);
	double GetHttpTimeout() const;
	void SetHttpConnectionTimeout(double Seconds);
	double GetHttpConnectionTimeout() const;
	void SetMaxResponseBytes(uint64 Bytes);
	uint64 GetMaxResponseBytes() const;

	// Ends every exchange (their completions run with false) and stops the module's thread; later requests are
	// refused. Also runs when the module is destroyed at the end of the process.
	void Shutdown();

	// Internal: the exchange thread.
	FCurlHttpManager* GetManager() const { return Manager.get(); }

	~FHttpModule();

private:
	FHttpModule();

	std::unique_ptr<FCurlHttpManager> Manager;
};
