/*
 * Carries one HTTP request from setup to its outcome. Setters store values under the mutex;
 * ProcessRequest checks them, copies them into a spec and hands that to the manager, so later
 * setter calls do not touch a transfer already started. Complete then records the outcome and
 * queues the delegate for the game thread. The mutex is not recursive, and it is released before
 * the manager is called or the delegate runs.
 */
#include "CurlHttpRequest.h"

#include "Async/TaskGraphInterfaces.h"
#include "CurlHttpManager.h"
#include "HttpModule.h"
#include "HttpValidation.h"
#include "Misc/StringUtils.h"

const char* LexToString(EHttpRequestStatus::Type Status)
{
	switch (Status)
	{
	case EHttpRequestStatus::NotStarted: return "NotStarted";
	case EHttpRequestStatus::Processing: return "Processing";
	case EHttpRequestStatus::Failed: return "Failed";
	case EHttpRequestStatus::Succeeded: return "Succeeded";
	}
	// Reached only by a value outside the enum, such as one made by a cast.
	return "Unknown";
}

std::string FCurlHttpRequest::GetURL() const
{
	std::lock_guard Lock(Mutex);
	return URL;
}

std::string FCurlHttpRequest::GetVerb() const
{
	std::lock_guard Lock(Mutex);
	return Verb;
}

std::string FCurlHttpRequest::GetHeader(std::string_view HeaderName) const
{
	std::lock_guard Lock(Mutex);
	const std::string* Value = Headers.Find(std::string(HeaderName));
	// An absent header and one set to an empty value both come back as an empty string.
	return Value ? *Value : std::string();
}

std::vector<std::string> FCurlHttpRequest::GetAllHeaders() const
{
	std::lock_guard Lock(Mutex);
	std::vector<std::string> Lines;
	Lines.reserve(static_cast<size_t>(Headers.Num()));
	for (const auto& [Name, Value] : Headers)
	{
		Lines.push_back(Name + ": " + Value);
	}
	return Lines;
}

uint64 FCurlHttpRequest::GetContentLength() const
{
	std::lock_guard Lock(Mutex);
	return Content.size();
}

std::vector<uint8> FCurlHttpRequest::GetContent() const
{
	std::lock_guard Lock(Mutex);
	return Content;
}

void FCurlHttpRequest::SetURL(std::string_view InURL)
{
	std::lock_guard Lock(Mutex);
	URL = InURL;
}

void FCurlHttpRequest::SetVerb(std::string_view InVerb)
{
	std::lock_guard Lock(Mutex);
	// Only the case changes here ("get" is stored as "GET"); whether it is a valid token is
	// checked in ProcessRequest.
	Verb = FStringUtils::ToUpper(InVerb);
}

void FCurlHttpRequest::SetHeader(std::string_view HeaderName, std::string_view HeaderValue)
{
	if (!HttpValidation::IsValidHeaderName(HeaderName) || !HttpValidation::IsValidHeaderValue(HeaderValue))
	{
		// The value may be a token; only the fact is logged.
		UE_LOG(LogHttp, Warning, "refused a request header whose name or value could split the request");
		std::lock_guard Lock(Mutex);
		// SetHeader returns nothing, so the refusal is remembered here and ProcessRequest acts on
		// it. The stored headers stay as they were.
		bRefusedHeader = true;
		return;
	}
	std::lock_guard Lock(Mutex);
	Headers.Add(std::string(HeaderName), std::string(HeaderValue));
}

void FCurlHttpRequest::SetContent(std::vector<uint8> InContent)
{
	std::lock_guard Lock(Mutex);
	Content = std::move(InContent);
}

void FCurlHttpRequest::SetContentAsString(std::string_view InContent)
{
	std::lock_guard Lock(Mutex);
	Content.assign(InContent.begin(), InContent.end());
}

void FCurlHttpRequest::SetTimeout(double Seconds)
{
	std::lock_guard Lock(Mutex);
	TimeoutSeconds = Seconds;
}

void FCurlHttpRequest::ClearTimeout()
{
	std::lock_guard Lock(Mutex);
	// An empty optional makes the next ProcessRequest take the manager's default; a stored 0 would
	// be passed on as 0.
	TimeoutSeconds.reset();
}

std::optional<double> FCurlHttpRequest::GetTimeout() const
{
	std::lock_guard Lock(Mutex);
	return TimeoutSeconds;
}

void FCurlHttpRequest::SetMaxResponseSize(uint64 Bytes)
{
	std::lock_guard Lock(Mutex);
	MaxResponseBytes = Bytes;
}

bool FCurlHttpRequest::ProcessRequest()
{
	FCurlHttpManager* Manager = FHttpModule::IsAvailable() ? FHttpModule::Get().GetManager() : nullptr;
	if (!Manager || !Manager->IsRunning())
	{
		UE_LOG(LogHttp, Warning, "request refused: the HTTP module is not available");
		return false;
	}

	FCurlTransferSpec Spec;
	{
		std::lock_guard Lock(Mutex);
		// Tested under the same lock that sets Processing below, so of two threads calling at once
		// only one gets past this point.
		if (Status == EHttpRequestStatus::Processing)
		{
			UE_LOG(LogHttp, Warning, "request refused: it is already processing");
			return false;
		}
		std::string Reason;
		if (!HttpValidation::IsAllowedUrl(URL, Reason))
		{
			UE_LOG(LogHttp, Warning, "request refused: %s", Reason);
			return false;
		}
		if (bRefusedHeader)
		{
			UE_LOG(LogHttp, Warning, "request to %s refused: a header was refused", HttpValidation::RedactUrl(URL));
			return false;
		}
		if (!HttpValidation::IsValidVerb(Verb))
		{
			UE_LOG(LogHttp, Warning, "request to %s refused: invalid verb", HttpValidation::RedactUrl(URL));
			return false;
		}
		Spec.URL = URL;
		Spec.Verb = Verb;
		for (const auto& [Name, Value] : Headers)
		{
			// "Name;" is how libcurl sends a header with an empty value ("Name:" would remove it).
			Spec.HeaderLines.push_back(Value.empty() ? Name + ";" : Name + ": " + Value);
			// The |= keeps a match from an earlier header when later names differ.
			Spec.bHasContentType |= FStringUtils::EqualsIgnoreCase(Name, "Content-Type");
		}
		Spec.Content = Content;
		// With a module default of 30, SetTimeout(5) gives 5 here, and after ClearTimeout it gives
		// 30 again.
		Spec.TimeoutSeconds = TimeoutSeconds.value_or(Manager->DefaultTimeoutSeconds.load());
		Spec.ConnectTimeoutSeconds = Manager->DefaultConnectTimeoutSeconds.load();
		Spec.MaxResponseBytes = MaxResponseBytes.value_or(Manager->DefaultMaxResponseBytes.load());
		// Must come before Start: the exchange thread may call Complete before Start returns, and
		// a later write would replace the final status with Processing.
		Status = EHttpRequestStatus::Processing;
		// Drops what an earlier run left, so a finished request can be started again without
		// showing its old response or end time.
		Response.reset();
		StartTime = FClock::now();
		EndTime.reset();
	}
	if (!Manager->Start(shared_from_this(), std::move(Spec)))
	{
		std::lock_guard Lock(Mutex);
		// The manager can stop between the IsRunning check and Start. No Complete follows then, so
		// the status set above is ended here.
		Status = EHttpRequestStatus::Failed;
		EndTime = FClock::now();
		UE_LOG(LogHttp, Warning, "request refused: the HTTP module is shutting down");
		return false;
	}
	return true;
}

void FCurlHttpRequest::CancelRequest()
{
	{
		// The lock covers only this test, so the request may finish before Cancel is reached. The
		// status is not changed here; that is left to Complete.
		std::lock_guard Lock(Mutex);
		if (Status != EHttpRequestStatus::Processing)
		{
			return;
		}
	}
	if (FHttpModule::IsAvailable())
	{
		if (FCurlHttpManager* Manager = FHttpModule::Get().GetManager())
		{
			Manager->Cancel(this);
		}
	}
}

EHttpRequestStatus::Type FCurlHttpRequest::GetStatus() const
{
	std::lock_guard Lock(Mutex);
	return Status;
}

FHttpResponsePtr FCurlHttpRequest::GetResponse() const
{
	std::lock_guard Lock(Mutex);
	return Response;
}

double FCurlHttpRequest::GetElapsedTime() const
{
	std::lock_guard Lock(Mutex);
	if (Status == EHttpRequestStatus::NotStarted)
	{
		return 0.0;
	}
	// Started at 10.0 s and ended at 12.5 s, this stays 2.5; without an end time it grows with the
	// clock.
	return std::chrono::duration<double>(EndTime.value_or(FClock::now()) - StartTime).count();
}

void FCurlHttpRequest::Complete(FHttpResponsePtr InResponse)
{
	{
		// The outcome is stored before the task is queued, so a delegate that asks for the status
		// does not find this run still Processing.
		std::lock_guard Lock(Mutex);
		Status = InResponse ? EHttpRequestStatus::Succeeded : EHttpRequestStatus::Failed;
		Response = InResponse;
		EndTime = FClock::now();
	}
	std::shared_ptr<FCurlHttpRequest> Self = shared_from_this();
	// The captured pointer keeps the request alive until the task runs, even if the caller has let
	// go of it. The response is captured too, so the delegate gets this run's result even if a
	// restart has reset the member.
	AsyncTask(ENamedThreads::GameThread, [Self = std::move(Self), Response = std::move(InResponse)]() {
		const bool bConnected = Response != nullptr;
		Self->CompleteDelegate.ExecuteIfBound(Self, Response, bConnected);
	});
}
