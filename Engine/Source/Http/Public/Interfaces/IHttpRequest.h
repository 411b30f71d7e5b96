// One HTTP exchange, created by FHttpModule::Get().CreateRequest(). Build it on any one thread (URL, verb,
// headers, body, limits), bind OnProcessRequestComplete, then ProcessRequest. The completion runs on the game
// thread (through the game-thread task queue) with the response; a binding to a UObject that is gone by then is
// skipped. ProcessRequest refuses at once (false, and no completion follows) URLs that are not http or https,
// header names or values that could split the request (CR, LF, NUL), bad verbs, and a module that is not available.
// Getters, GetStatus and CancelRequest are safe from any thread.
#pragma once

#include "CoreTypes.h"
#include "HttpFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace EHttpRequestStatus
{
enum Type : uint8
{
	NotStarted,
	Processing,
	// Did not complete: no response (see bConnectedSuccessfully).
	Failed,
	// A response arrived, whatever its status code.
	Succeeded,
};

inline bool IsFinished(Type Status)
{
	return Status == Failed || Status == Succeeded;
}
} // namespace EHttpRequestStatus

const char* LexToString(EHttpRequestStatus::Type Status);

class IHttpRequest
{
public:
	virtual ~IHttpRequest() = default;

	virtual std::string GetURL() const = 0;
	virtual std::string GetVerb() const = 0;
	// Request headers as set; names compared without regard to case.
	virtual std::string GetHeader(std::string_view HeaderName) const = 0;
	// "Name: Value" per header set, in the order first set.
	virtual std::vector<std::string> GetAllHeaders() const = 0;
	virtual std::string GetContentType() const = 0;
	virtual uint64 GetContentLength() const = 0;
	virtual std::vector<uint8> GetContent() const = 0;

	virtual void SetURL(std::string_view URL) = 0;
	// "GET" by default. Upper-cased; GET and HEAD follow redirects (at most 5, http and https only), every other
	// verb gets a redirect answer as it is.
	virtual void SetVerb(std::string_view Verb) = 0;
	// Replaces a header of the same name. A name that is not a header token, or a value holding CR, LF or NUL,
	// is refused and makes the request fail at ProcessRequest; neither is logged.
	virtual void SetHeader(std::string_view HeaderName, std::string_view HeaderValue) = 0;
	virtual void SetContent(std::vector<uint8> Content) = 0;
	virtual void SetContentAsString(std::string_view Content) = 0;
	// Whole-exchange limit in seconds; without it the module's default applies.
	virtual void SetTimeout(double Seconds) = 0;
	virtual void ClearTimeout() = 0;
	virtual std::optional<double> GetTimeout() const = 0;
	// Largest body accepted (bytes); a longer one fails the request. Without it the module's default applies.
	virtual void SetMaxResponseSize(uint64 Bytes) = 0;

	// Starts the exchange; false when refused (see above). Not while the request is already processing.
	virtual bool ProcessRequest() = 0;
	// Ends a processing request: the completion runs with no response and false. Nothing for other states.
	virtual void CancelRequest() = 0;
	virtual EHttpRequestStatus::Type GetStatus() const = 0;
	// The response once succeeded, else null.
	virtual FHttpResponsePtr GetResponse() const = 0;
	// Seconds since ProcessRequest, frozen at completion.
	virtual double GetElapsedTime() const = 0;

	virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() = 0;
};
