/*
 * Runs HTTP transfers on one background thread that drives a libcurl multi handle. Other threads
 * only queue commands under the mutex and wake that thread; it turns them into transfers, lets
 * libcurl work on them and collects the results. The table of active transfers is touched by that
 * thread alone and therefore needs no lock. Each request that Start accepts ends in a call to
 * Complete, with a response if the server answered and with null otherwise. Shutdown must stop the
 * thread before the multi handle is freed.
 */
#include "CurlHttpManager.h"

#include "CurlHttpResponse.h"
#include "HttpModule.h"
#include "HttpValidation.h"
#include "Misc/StringUtils.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
// Bounds on what a server can make us hold besides the body.
constexpr uint64 MaxHeaderBytes = 256 * 1024;
// Redirects followed for one request before libcurl gives up with an error.
constexpr long MaxRedirects = 5;
constexpr long MaxConnectionsPerHost = 16;
constexpr long MaxConnectionsTotal = 64;

long ToMilliseconds(double Seconds)
{
	// Written as a negated comparison so that NaN lands here along with zero and negative values.
	// The result is 1 and not 0 because libcurl reads a timeout of 0 as "use the default", which
	// for the whole transfer means no limit.
	if (!(Seconds > 0.0))
	{
		return 1;
	}
	// Rounds up, so 0.0004 s becomes 1 ms and not 0. The cap of one day, 86,400,000 ms, also fits
	// a 32-bit long and takes care of infinity.
	return static_cast<long>(std::min(std::ceil(Seconds * 1000.0), 24.0 * 3600.0 * 1000.0));
}

// Loopback never goes through a proxy the environment may name; other hosts follow the environment.
std::string NoProxyList()
{
	std::string List = "localhost,127.0.0.1,::1";
	// The list handed to libcurl replaces the one it would read from the environment, so the
	// environment's entries are merged in. The first variable that is not empty wins.
	for (const char* Name : {"no_proxy", "NO_PROXY"})
	{
		if (const char* Value = std::getenv(Name); Value && *Value)
		{
			List = std::string(Value) + "," + List;
			break;
		}
	}
	return List;
}
} // namespace

// One exchange, from AddTransfer to FinishTransfer. It lives on the heap and is not moved, because
// libcurl keeps raw pointers to it for the callbacks and for finding it again.
struct FCurlHttpManager::FTransfer
{
	std::shared_ptr<FCurlHttpRequest> Request;
	FCurlTransferSpec Spec;
	CURL* Easy = nullptr;
	curl_slist* HeaderList = nullptr;
	std::vector<uint8> Body;
	std::vector<FCurlHttpResponse::FHeader> Headers;
	uint64 HeaderBytes = 0;
	bool bBodyTooLarge = false;
	bool bHeadersTooLarge = false;
	char ErrorBuffer[CURL_ERROR_SIZE] = {};

	// The easy handle goes first because it still refers to the header list. By then it must have
	// left the multi handle, which FinishTransfer sees to.
	~FTransfer()
	{
		if (Easy)
		{
			curl_easy_cleanup(Easy);
		}
		curl_slist_free_all(HeaderList);
	}

	static size_t OnBody(char* Data, size_t Size, size_t Count, void* User)
	{
		auto* Self = static_cast<FTransfer*>(User);
		const size_t Bytes = Size * Count;
		// Counts the bytes that really arrive, so the limit also holds when the server declares no
		// length. With a limit of 100 and 90 bytes held, 10 more are accepted and 11 are refused.
		if (Self->Body.size() + Bytes > Self->Spec.MaxResponseBytes)
		{
			Self->bBodyTooLarge = true;
			// Returning fewer bytes than were offered makes libcurl abort the transfer; the flag
			// tells FinishTransfer the real cause.
			return 0;
		}
		Self->Body.insert(Self->Body.end(), reinterpret_cast<uint8*>(Data), reinterpret_cast<uint8*>(Data) + Bytes);
		return Bytes;
	}

	static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User)
	{
		auto* Self = static_cast<FTransfer*>(User);
		const size_t Bytes = Size * Count;
		// The sum runs over the whole exchange and is not reset when a new status line clears the
		// headers, so a chain of redirects shares one limit.
		Self->HeaderBytes += Bytes;
		if (Self->HeaderBytes > MaxHeaderBytes)
		{
			Self->bHeadersTooLarge = true;
			return 0;
		}
		// The data is not null-terminated; its length comes only from Bytes.
		std::string_view Line(Data, Bytes);
		while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
		{
			Line.remove_suffix(1);
		}
		if (Line.starts_with("HTTP/"))
		{
			// A new status line: an interim answer or a redirect came before; only the last answer's headers count.
			Self->Headers.clear();
		}
		else if (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t'))
		{
			if (!Self->Headers.empty())
			{
				// A line that starts with a blank continues the previous header: "X-Note: a"
				// followed by "  b" is stored as "a b".
				Self->Headers.back().second += " " + std::string(FStringUtils::TrimStartAndEnd(Line));
			}
		}
		else if (const size_t Colon = Line.find(':'); Colon != std::string_view::npos && Colon > 0)
		{
			// Splits at the first colon, so later colons stay in the value. Lines without a name
			// before a colon, and the blank line that ends the headers, are dropped.
			Self->Headers.emplace_back(std::string(Line.substr(0, Colon)),
				std::string(FStringUtils::TrimStartAndEnd(Line.substr(Colon + 1))));
		}
		return Bytes;
	}
};

FCurlHttpManager::FCurlHttpManager()
	: DefaultTimeoutSeconds(FHttpModule::DefaultTimeoutSeconds), DefaultConnectTimeoutSeconds(FHttpModule::DefaultConnectTimeoutSeconds),
	  DefaultMaxResponseBytes(FHttpModule::DefaultMaxResponseBytes), NoProxy(NoProxyList())
{
	Multi = curl_multi_init();
	if (Multi)
	{
		curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, MaxConnectionsPerHost);
		curl_multi_setopt(Multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, MaxConnectionsTotal);
	}
	else
	{
		UE_LOG(LogHttp, Error, "libcurl could not create its multi handle; HTTP is unavailable");
		// With this set Start refuses every request, so no thread is started and the null handle
		// is not used.
		bStopping = true;
	}
}

FCurlHttpManager::~FCurlHttpManager()
{
	// Joins the thread first, since it uses the multi handle until it ends.
	Shutdown();
	if (Multi)
	{
		curl_multi_cleanup(Multi);
	}
}

bool FCurlHttpManager::IsRunning() const
{
	std::lock_guard Lock(Mutex);
	return !bStopping;
}

// Queues a request for the HTTP thread, which is created on first use. False means the manager is
// stopping and has not taken the request, so Complete will not be called for it.
bool FCurlHttpManager::Start(std::shared_ptr<FCurlHttpRequest> Request, FCurlTransferSpec Spec)
{
	{
		std::lock_guard Lock(Mutex);
		if (bStopping)
		{
			return false;
		}
		if (!bThreadStarted)
		{
			// Starting the thread under the lock is fine: it waits for the mutex until the command
			// below is queued.
			Thread = std::thread([this]() { ThreadMain(); });
			bThreadStarted = true;
		}
		// Taken before the request is moved into the command.
		const FCurlHttpRequest* Target = Request.get();
		Commands.push_back(FCommand{std::move(Request), Target, std::move(Spec)});
	}
	// The one multi function that may be called from another thread while the multi handle is in
	// use.
	curl_multi_wakeup(Multi);
	return true;
}

void FCurlHttpManager::Cancel(const FCurlHttpRequest* Request)
{
	{
		std::lock_guard Lock(Mutex);
		if (bStopping || !bThreadStarted)
		{
			return;
		}
		// A command without a request means cancel. The pointer serves only as a key, and the
		// queue keeps its order, so a cancel that follows its Start finds the transfer already
		// added. If the request has finished, nothing is found and nothing happens.
		Commands.push_back(FCommand{nullptr, Request, {}});
	}
	curl_multi_wakeup(Multi);
}

void FCurlHttpManager::Shutdown()
{
	bool bJoin = false;
	{
		std::lock_guard Lock(Mutex);
		bStopping = true;
		// Whoever clears the flag joins; a second Shutdown finds nothing to join.
		bJoin = std::exchange(bThreadStarted, false);
	}
	if (bJoin)
	{
		curl_multi_wakeup(Multi);
		// Joined without holding the mutex, because the thread takes it again on its way out.
		Thread.join();
	}
}

void FCurlHttpManager::ThreadMain()
{
	pthread_setname_np(pthread_self(), "HttpManager");
	for (;;)
	{
		std::deque<FCommand> Batch;
		bool bStop = false;
		{
			std::lock_guard Lock(Mutex);
			// Takes the whole queue at once so that the lock is released before any transfer is
			// added or finished. Complete is thus called without the mutex held.
			Batch.swap(Commands);
			// Read under the same lock as the queue: what was accepted before the stop is in this
			// batch or an earlier one.
			bStop = bStopping;
		}
		for (FCommand& Command : Batch)
		{
			if (Command.Request)
			{
				AddTransfer(std::move(Command));
			}
			else if (auto Found = Active.find(Command.Target); Found != Active.end())
			{
				UE_LOG(LogHttp, Verbose, "%s %s cancelled", Found->second->Spec.Verb, HttpValidation::RedactUrl(Found->second->Spec.URL));
				FinishTransfer(Found->second.get(), CURLE_ABORTED_BY_CALLBACK);
			}
		}
		// Checked only after the batch is handled, so requests accepted just before the stop reach
		// Active and are completed below.
		if (bStop)
		{
			break;
		}

		int Running = 0;
		curl_multi_perform(Multi, &Running);
		int Left = 0;
		while (CURLMsg* Message = curl_multi_info_read(Multi, &Left))
		{
			if (Message->msg != CURLMSG_DONE)
			{
				continue;
			}
			FTransfer* Transfer = nullptr;
			curl_easy_getinfo(Message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&Transfer));
			// Read before FinishTransfer frees the message's handle.
			const CURLcode Result = Message->data.result;
			if (Transfer)
			{
				FinishTransfer(Transfer, Result);
			}
		}
		// Sleeps until a socket is ready, a libcurl timeout is due, a second has passed or someone
		// calls wakeup. A wakeup sent before this call is not lost; it makes the poll return at
		// once.
		curl_multi_poll(Multi, nullptr, 0, 1000, nullptr);
	}

	// Every exchange still open ends unanswered.
	while (!Active.empty())
	{
		// FinishTransfer erases the entry, so the loop takes the first one anew each time instead
		// of holding an iterator.
		FinishTransfer(Active.begin()->second.get(), CURLE_ABORTED_BY_CALLBACK);
	}
	std::deque<FCommand> Late;
	{
		std::lock_guard Lock(Mutex);
		Late.swap(Commands);
	}
	for (FCommand& Command : Late)
	{
		if (Command.Request)
		{
			Command.Request->Complete(nullptr);
		}
	}
}

void FCurlHttpManager::AddTransfer(FCommand Command)
{
	auto Transfer = std::make_unique<FTransfer>();
	Transfer->Request = std::move(Command.Request);
	Transfer->Spec = std::move(Command.Spec);
	const FCurlTransferSpec& Spec = Transfer->Spec;
	CURL* Easy = curl_easy_init();
	if (!Easy)
	{
		UE_LOG(LogHttp, Warning, "%s %s failed: libcurl could not create a transfer", Spec.Verb, HttpValidation::RedactUrl(Spec.URL));
		Transfer->Request->Complete(nullptr);
		return;
	}
	Transfer->Easy = Easy;

	curl_easy_setopt(Easy, CURLOPT_URL, Spec.URL.c_str());
	// Limits both the first URL and redirect targets to HTTP and HTTPS, so a server cannot
	// redirect to another scheme such as file.
	curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	// Keeps libcurl from using signals for timeouts, which does not work well in a program with
	// several threads.
	curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
	// The value 2 requires the certificate to match the host name.
	curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
	curl_easy_setopt(Easy, CURLOPT_TCP_KEEPALIVE, 1L);
	curl_easy_setopt(Easy, CURLOPT_USERAGENT, "Bramblewoodvale");
	curl_easy_setopt(Easy, CURLOPT_NOPROXY, NoProxy.c_str());
	const long TimeoutMs = ToMilliseconds(Spec.TimeoutSeconds);
	curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, TimeoutMs);
	// Connecting may not outlast the whole transfer: with 30 s in total and 60 s for connecting,
	// 30 s apply.
	curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(TimeoutMs, ToMilliseconds(Spec.ConnectTimeoutSeconds)));
	// Lets libcurl give up early when the declared length is already too large; OnBody covers the
	// rest. The limit is capped because curl_off_t is signed.
	curl_easy_setopt(Easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<uint64>(Spec.MaxResponseBytes, INT64_MAX)));

	// A redirect may only repeat a request that has no body to resend.
	const bool bSafeVerb = Spec.Verb == "GET" || Spec.Verb == "HEAD";
	// For other verbs a redirect is not followed, and the 3xx answer itself becomes the response.
	curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, bSafeVerb ? 1L : 0L);
	curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, MaxRedirects);

	if (Spec.Verb == "GET" && Spec.Content.empty())
	{
		curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
	}
	else if (Spec.Verb == "HEAD")
	{
		curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L);
	}
	else
	{
		// The POST path carries the body for every remaining verb, and CUSTOMREQUEST then changes
		// only the verb that is sent.
		curl_easy_setopt(Easy, CURLOPT_POST, 1L);
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Spec.Content.size()));
		// libcurl does not copy these bytes, so Spec must live as long as the transfer. An empty
		// body needs a non-null pointer, since with null libcurl would ask its read callback for
		// data.
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Spec.Content.empty() ? "" : reinterpret_cast<const char*>(Spec.Content.data()));
		if (Spec.Verb != "POST")
		{
			curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, Spec.Verb.c_str());
		}
	}

	for (const std::string& Line : Spec.HeaderLines)
	{
		Transfer->HeaderList = curl_slist_append(Transfer->HeaderList, Line.c_str());
	}
	// No 100-continue round trip, and no form content type the caller did not ask for.
	Transfer->HeaderList = curl_slist_append(Transfer->HeaderList, "Expect:");
	if (!Spec.bHasContentType)
	{
		// A name with nothing after the colon tells libcurl to leave out the header it would add
		// itself.
		Transfer->HeaderList = curl_slist_append(Transfer->HeaderList, "Content-Type:");
	}
	curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Transfer->HeaderList);

	curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &FTransfer::OnBody);
	curl_easy_setopt(Easy, CURLOPT_WRITEDATA, Transfer.get());
	curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &FTransfer::OnHeader);
	curl_easy_setopt(Easy, CURLOPT_HEADERDATA, Transfer.get());
	curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, Transfer->ErrorBuffer);
	// Lets ThreadMain get from a finished easy handle back to its transfer.
	curl_easy_setopt(Easy, CURLOPT_PRIVATE, Transfer.get());

	if (curl_multi_add_handle(Multi, Easy) != CURLM_OK)
	{
		UE_LOG(LogHttp, Warning, "%s %s failed: libcurl refused the transfer", Spec.Verb, HttpValidation::RedactUrl(Spec.URL));
		Transfer->Request->Complete(nullptr);
		return;
	}
	// Read before Transfer is moved. The entry holds the request, so its address cannot be reused
	// as a key while the transfer is active.
	const FCurlHttpRequest* Key = Transfer->Request.get();
	Active[Key] = std::move(Transfer);
}

void FCurlHttpManager::FinishTransfer(FTransfer* Transfer, int ResultCode)
{
	const CURLcode Result = static_cast<CURLcode>(ResultCode);
	// An easy handle must leave the multi handle before it is cleaned up, which the erase below
	// brings about.
	curl_multi_remove_handle(Multi, Transfer->Easy);

	FHttpResponsePtr Response;
	const std::string Where = Transfer->Spec.Verb + " " + HttpValidation::RedactUrl(Transfer->Spec.URL);
	// Success means that an HTTP answer arrived, whatever its status: a 404 also becomes a
	// response.
	if (Result == CURLE_OK)
	{
		long Code = 0;
		curl_easy_getinfo(Transfer->Easy, CURLINFO_RESPONSE_CODE, &Code);
		Response = std::make_shared<FCurlHttpResponse>(static_cast<int32>(Code), Transfer->Spec.URL, std::move(Transfer->Body),
			std::move(Transfer->Headers));
	}
	else if (Transfer->bBodyTooLarge || Result == CURLE_FILESIZE_EXCEEDED)
	{
		UE_LOG(LogHttp, Warning, "%s failed: the response exceeds %llu bytes", Where,
			static_cast<unsigned long long>(Transfer->Spec.MaxResponseBytes));
	}
	else if (Transfer->bHeadersTooLarge)
	{
		UE_LOG(LogHttp, Warning, "%s failed: the response headers exceed %llu bytes", Where,
			static_cast<unsigned long long>(MaxHeaderBytes));
	}
	else if (Result != CURLE_ABORTED_BY_CALLBACK)
	{
		// The size limits are tested first because an abort by a callback would show up here only
		// as a general write error. Cancelled transfers are not logged here.
		UE_LOG(LogHttp, Log, "%s failed: %s", Where, curl_easy_strerror(Result));
	}

	// This copy keeps the request alive, because the erase destroys the transfer and its own
	// reference. Transfer must not be used after that.
	std::shared_ptr<FCurlHttpRequest> Request = Transfer->Request;
	Active.erase(Request.get());
	Request->Complete(std::move(Response));
}
