// The request object behind IHttpRequest. The building thread sets it up; ProcessRequest hands a snapshot of it
// (FCurlTransferSpec) to the exchange thread, which reports back through Complete. State guarded by Mutex, so
// getters, status and cancel work from any thread.
#pragma once

#include "Containers/OrderedMap.h"
#include "Interfaces/IHttpRequest.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the exchange thread needs of a request, copied when it starts.
struct FCurlTransferSpec
{
	std::string URL;
	std::string Verb;
	std::vector<std::string> HeaderLines;
	bool bHasContentType = false;
	std::vector<uint8> Content;
	double TimeoutSeconds = 0.0;
	double ConnectTimeoutSeconds = 0.0;
	uint64 MaxResponseBytes = 0;
};

class FCurlHttpRequest final : public IHttpRequest, public std::enable_shared_from_this<FCurlHttpRequest>
{
public:
	FCurlHttpRequest() = default;

	std::string GetURL() const override;
	std::string GetVerb() const override;
	std::string GetHeader(std::string_view HeaderName) const override;
	std::vector<std::string> GetAllHeaders() const override;
	std::string GetContentType() const override { return GetHeader("Content-Type"); }
	uint64 GetContentLength() const override;
	std::vector<uint8> GetContent() const override;

	void SetURL(std::string_view URL) override;
	void SetVerb(std::string_view Verb) override;
	void SetHeader(std::string_view HeaderName, std::string_view HeaderValue) override;
	void SetContent(std::vector<uint8> Content) override;
	void SetContentAsString(std::string_view Content) override;
	void SetTimeout(double Seconds) override;
	void ClearTimeout() override;
	std::optional<double> GetTimeout() const override;
	void SetMaxResponseSize(uint64 Bytes) override;

	bool ProcessRequest() override;
	void CancelRequest() override;
	EHttpRequestStatus::Type GetStatus() const override;
	FHttpResponsePtr GetResponse() const override;
	double GetElapsedTime() const override;

	FHttpRequestCompleteDelegate& OnProcessRequestComplete() override { return CompleteDelegate; }

	// Exchange thread: the exchange ended (null response: it did not complete). Queues the completion for the
	// game thread.
	void Complete(FHttpResponsePtr InResponse);

private:
	using FClock = std::chrono::steady_clock;

	mutable std::mutex Mutex;
	std::string URL; // guarded by Mutex
	std::string Verb = "GET"; // guarded by Mutex
	TCaseInsensitiveOrderedMap<std::string> Headers; // guarded by Mutex
	bool bRefusedHeader = false; // guarded by Mutex
	std::vector<uint8> Content; // guarded by Mutex
	std::optional<double> TimeoutSeconds; // guarded by Mutex
	std::optional<uint64> MaxResponseBytes; // guarded by Mutex
	EHttpRequestStatus::Type Status = EHttpRequestStatus::NotStarted; // guarded by Mutex
	FHttpResponsePtr Response; // guarded by Mutex
	FClock::time_point StartTime; // guarded by Mutex
	std::optional<FClock::time_point> EndTime; // guarded by Mutex

	FHttpRequestCompleteDelegate CompleteDelegate;
};
