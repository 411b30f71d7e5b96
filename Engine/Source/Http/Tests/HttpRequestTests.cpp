/*
 * Drives the HTTP client end to end against an in-process loopback server whose answer depends on
 * the request path. Make builds a request for that server, Run binds an FCompletion, starts the
 * request and pumps the game thread until the delegate has run; the test then compares what the
 * delegate received, the request's own state and the server's record of what arrived. Completions
 * arrive on the game thread, so a test that expects none still runs the queued game-thread tasks
 * before it checks the count.
 */
#include "HttpModule.h"
#include "LoopbackHttpServer.h"

#include "Async/TaskGraphInterfaces.h"
#include "CoreUObjectMinimal.h"
#include "Logging/LogMacros.h"
#include "Tasks/TaskTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A completion target that may be destroyed before the answer arrives.
class UHttpTestListener : public UObject
{
	GENERATED_CLASS(UHttpTestListener, UObject)

public:
	void OnComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnected) { Calls.fetch_add(1); }
	std::atomic<int32> Calls{0};
};
IMPLEMENT_CLASS(UHttpTestListener);

namespace
{
using FRequest = FLoopbackHttpServer::FRequest;
using FResponse = FLoopbackHttpServer::FResponse;

// Called from the server's connection threads, several at once, so it works only on its argument
// and locals. A path without a special meaning is echoed.
FResponse Route(const FRequest& Request)
{
	FResponse Response;
	const std::string& Target = Request.Target;
	if (Target.starts_with("/status/"))
	{
		// The prefix is 8 characters long, so "/status/404" leaves "404". What follows it must
		// start with a number, since std::stoi throws otherwise.
		Response.Status = std::stoi(Target.substr(8));
		Response.Body = Request.Body;
	}
	else if (Target == "/hang")
	{
		Response.bHang = true;
	}
	else if (Target.starts_with("/big/") || Target.starts_with("/chunked/"))
	{
		Response.bChunked = Target.starts_with("/chunked/");
		// The search from index 1 finds the second slash: in "/big/1000" it is at 4, so the number
		// starts at 5. std::stoul stops at the first non-digit, so "/big/5000?token=x" still
		// yields 5000 bytes.
		Response.Body.assign(std::stoul(Target.substr(Target.find('/', 1) + 1)), 'x');
	}
	else if (Target == "/redirect")
	{
		Response.Status = 302;
		// A relative target, so the client has to resolve it against the URL it asked for.
		Response.Headers = {{"Location", "/echo"}};
	}
	else
	{
		// Two headers differ only in case so that tests can see them matched and joined. The
		// X-Echo headers tell which request an answer belongs to, which matters after a redirect.
		Response.Headers = {{"X-Custom", "first"}, {"x-custom", "second"}, {"Content-Type", "text/plain"},
			{"X-Echo-Method", Request.Method}, {"X-Echo-Target", Request.Target}};
		Response.Body = Request.Body.empty() ? "hello" : Request.Body;
	}
	return Response;
}

// What a completion delegate received.
struct FCompletion
{
	std::atomic<int32> Calls{0};
	FHttpRequestPtr Request;
	FHttpResponsePtr Response;
	bool bConnected = false;
	bool bOnGameThread = false;

	// The lambda keeps a raw pointer to this object, so the FCompletion must stay at its address
	// until the completion has run or can no longer come.
	void Bind(const FHttpRequestRef& HttpRequest)
	{
		HttpRequest->OnProcessRequestComplete().BindLambda(
			[this](FHttpRequestPtr InRequest, FHttpResponsePtr InResponse, bool bInConnected) {
				Request = InRequest;
				Response = InResponse;
				bConnected = bInConnected;
				bOnGameThread = IsInGameThread();
				// Counted last, so a waiter that sees a non-zero count finds the fields above
				// already filled.
				Calls.fetch_add(1);
			});
	}
};

// Googletest builds a new fixture for each test, so every test gets its own server with an empty
// request record. That is what lets tests index GetRequests from 0 and compare its exact size.
class HttpRequests : public ::testing::Test
{
protected:
	// A fatal failure here keeps the test body from running against a server that could not
	// listen.
	void SetUp() override { ASSERT_TRUE(Server.IsRunning()); }

	FHttpRequestRef Make(std::string_view Path, std::string_view Verb = "GET")
	{
		FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Server.Url(Path));
		Request->SetVerb(Verb);
		return Request;
	}

	// Starts the request and pumps the game thread until its completion ran.
	void Run(const FHttpRequestRef& Request, FCompletion& Completion)
	{
		// Bound before the start, so even an immediate answer finds its delegate.
		Completion.Bind(Request);
		ASSERT_TRUE(Request->ProcessRequest());
		// A failed ASSERT returns from Run only, not from the calling test. Callers therefore
		// check Response for null before they dereference it.
		ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&]() { return Completion.Calls.load() > 0; }, 30.0));
	}

	FLoopbackHttpServer Server{&Route};
};
} // namespace

TEST_F(HttpRequests, GetDeliversCodeBodyAndHeadersOnTheGameThread)
{
	ASSERT_TRUE(FHttpModule::IsAvailable());
	FHttpRequestRef Request = Make("/echo?q=1");
	Request->SetHeader("X-Test", "one");
	FCompletion Completion;
	Run(Request, Completion);

	EXPECT_TRUE(Completion.bConnected);
	EXPECT_TRUE(Completion.bOnGameThread);
	// The delegate gets the very request that was started, not a copy of it.
	EXPECT_EQ(Completion.Request, Request);
	ASSERT_NE(Completion.Response, nullptr);
	const IHttpResponse& Response = *Completion.Response;
	EXPECT_EQ(Response.GetResponseCode(), 200);
	EXPECT_EQ(Response.GetContentAsString(), "hello");
	EXPECT_EQ(Response.GetContent(), (std::vector<uint8>{'h', 'e', 'l', 'l', 'o'}));
	EXPECT_EQ(Response.GetContentLength(), 5u);
	EXPECT_EQ(Response.GetHeader("x-echo-method"), "GET");
	// Both spellings the server sent are found under a third one, and their values are joined in
	// the order they arrived.
	EXPECT_EQ(Response.GetHeader("X-CUSTOM"), "first, second");
	EXPECT_EQ(Response.GetContentType(), "text/plain");
	EXPECT_EQ(Response.GetHeader("X-Missing"), "");
	const std::vector<std::string> All = Response.GetAllHeaders();
	// Unlike GetHeader, the full list keeps each received line separate, with its original
	// spelling.
	EXPECT_NE(std::find(All.begin(), All.end(), "X-Custom: first"), All.end());
	EXPECT_EQ(Response.GetURL(), Server.Url("/echo?q=1"));
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Succeeded);
	EXPECT_EQ(Request->GetResponse(), Completion.Response);

	const std::vector<FRequest> Seen = Server.GetRequests();
	// Exactly one entry also shows that the client did not send the request twice.
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].Method, "GET");
	EXPECT_EQ(Seen[0].Target, "/echo?q=1");
	EXPECT_EQ(Seen[0].Header("x-test"), "one");
}

TEST_F(HttpRequests, PostSendsBodyAndHeadersExactly)
{
	FHttpRequestRef Request = Make("/echo", "post");
	Request->SetHeader("Content-Type", "application/json");
	Request->SetHeader("Authorization", "Bearer token-1");
	// Same name in another case: it replaces the earlier value instead of adding a header. The
	// list checked below shows the new spelling in the old position.
	Request->SetHeader("authorization", "Bearer token-2");
	Request->SetHeader("X-Empty", "");
	// The explicit length keeps the embedded null: 13 bytes of JSON, the null and 4 bytes of
	// "tail" make 18. Without it the string would end after the JSON.
	const std::string Body = std::string("{\"query\":\"q\"}\0tail", 18);
	Request->SetContentAsString(Body);
	EXPECT_EQ(Request->GetVerb(), "POST");
	EXPECT_EQ(Request->GetAllHeaders(),
		(std::vector<std::string>{"Content-Type: application/json", "authorization: Bearer token-2", "X-Empty: "}));
	EXPECT_EQ(Request->GetContentLength(), 18u);
	FCompletion Completion;
	Run(Request, Completion);
	ASSERT_NE(Completion.Response, nullptr);
	EXPECT_EQ(Completion.Response->GetContentAsString(), Body);

	const FRequest Seen = Server.GetRequests().at(0);
	EXPECT_EQ(Seen.Method, "POST");
	EXPECT_EQ(Seen.Body, Body);
	EXPECT_EQ(Seen.Header("Content-Type"), "application/json");
	EXPECT_EQ(Seen.Header("Authorization"), "Bearer token-2");
	EXPECT_TRUE(Seen.HasHeader("X-Empty"));
	// An Expect header would ask the server for an interim answer before the body, and the
	// loopback server never sends one.
	EXPECT_FALSE(Seen.HasHeader("Expect"));

	// Without a content type none is invented; other verbs carry their bodies too.
	FHttpRequestRef Put = Make("/echo", "PUT");
	Put->SetContent({1, 2, 3});
	FCompletion PutCompletion;
	Run(Put, PutCompletion);
	// Index 1, because the POST above was this server's first request.
	const FRequest SeenPut = Server.GetRequests().at(1);
	EXPECT_EQ(SeenPut.Method, "PUT");
	EXPECT_EQ(SeenPut.Body, std::string("\x01\x02\x03"));
	EXPECT_FALSE(SeenPut.HasHeader("Content-Type"));
}

// An HTTP error status is still a delivered answer: bConnected is true and the response is there.
// Only the code tells it from success.
TEST_F(HttpRequests, ErrorStatusCodesReachTheCompletion)
{
	struct FCase
	{
		const char* Path;
		int32 Code;
		const char* Body;
	};
	for (const FCase& Case : {FCase{"/status/404", 404, "missing"}, FCase{"/status/500", 500, ""}, FCase{"/status/204", 204, ""}})
	{
		FHttpRequestRef Request = Make(Case.Path, "POST");
		// Route echoes the request body under /status/, so the text sent here is also the text
		// expected back. The 204 case stays empty because that status carries no body.
		Request->SetContentAsString(Case.Body);
		FCompletion Completion;
		Run(Request, Completion);
		EXPECT_TRUE(Completion.bConnected) << Case.Path;
		ASSERT_NE(Completion.Response, nullptr) << Case.Path;
		EXPECT_EQ(Completion.Response->GetResponseCode(), Case.Code);
		EXPECT_EQ(Completion.Response->GetContentAsString(), Case.Body);
	}
}

TEST_F(HttpRequests, RedirectsAreFollowedForGetOnly)
{
	FCompletion Get;
	Run(Make("/redirect"), Get);
	ASSERT_NE(Get.Response, nullptr);
	EXPECT_EQ(Get.Response->GetResponseCode(), 200);
	EXPECT_EQ(Get.Response->GetHeader("X-Echo-Target"), "/echo");
	// The 302 carried a Location header and the final answer has none, so headers of the
	// intermediate answer must not leak into the result.
	EXPECT_EQ(Get.Response->GetHeader("Location"), "");

	FHttpRequestRef Post = Make("/redirect", "POST");
	Post->SetContentAsString("{}");
	FCompletion PostCompletion;
	Run(Post, PostCompletion);
	ASSERT_NE(PostCompletion.Response, nullptr);
	// The POST is not repeated at the new address; its caller gets the 302 itself and can read
	// Location.
	EXPECT_EQ(PostCompletion.Response->GetResponseCode(), 302);
	EXPECT_EQ(PostCompletion.Response->GetHeader("Location"), "/echo");
	// The GET accounts for two requests, /redirect and then /echo, and the POST for one. A
	// followed POST would make it four.
	EXPECT_EQ(Server.GetRequests().size(), 3u);
}

TEST_F(HttpRequests, TimeoutsAndCancelsFailWithoutResponse)
{
	FHttpRequestRef Slow = Make("/hang");
	Slow->SetTimeout(0.2);
	FCompletion Timeout;
	Run(Slow, Timeout);
	EXPECT_FALSE(Timeout.bConnected);
	EXPECT_EQ(Timeout.Response, nullptr);
	EXPECT_EQ(Slow->GetStatus(), EHttpRequestStatus::Failed);
	// The path never answers, so the request can only end by its timeout and must have lasted at
	// least that long.
	EXPECT_GE(Slow->GetElapsedTime(), 0.2);

	FHttpRequestRef Cancelled = Make("/hang");
	FCompletion Cancel;
	Cancel.Bind(Cancelled);
	ASSERT_TRUE(Cancelled->ProcessRequest());
	EXPECT_EQ(Cancelled->GetStatus(), EHttpRequestStatus::Processing);
	// A request in flight cannot be started again, and the refused second start leaves the first
	// one running.
	EXPECT_FALSE(Cancelled->ProcessRequest());
	Cancelled->CancelRequest();
	// Cancelling is reported through the same delegate as any other failure, so the test waits for
	// it instead of expecting silence.
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&]() { return Cancel.Calls.load() > 0; }, 30.0));
	EXPECT_FALSE(Cancel.bConnected);
	EXPECT_EQ(Cancel.Response, nullptr);
	EXPECT_EQ(Cancelled->GetStatus(), EHttpRequestStatus::Failed);
	EXPECT_EQ(Cancel.Calls.load(), 1);
}

TEST_F(HttpRequests, HeaderValuesThatCouldSplitTheRequestAreRefused)
{
	// A carriage return or line feed would end the header line early, and a null, space or colon
	// breaks a value or name in other ways. The explicit length of 10 keeps the null inside
	// "Bearer a\0b".
	const std::vector<std::pair<std::string, std::string>> Cases = {
		{"Authorization", "Bearer a\r\nX-Injected: 1"},
		{"Authorization", "Bearer a\nb"},
		{"Authorization", "Bearer a\rb"},
		{"Authorization", std::string("Bearer a\0b", 10)},
		{"Bad Name", "v"},
		{"Bad:Name", "v"},
		{"", "v"},
		{"X-\r\nInjected", "v"},
	};
	FLogCapture Log;
	for (const auto& [Name, Value] : Cases)
	{
		FHttpRequestRef Request = Make("/echo");
		Request->SetHeader("X-Fine", "fine");
		Request->SetHeader(Name, Value);
		FCompletion Completion;
		Completion.Bind(Request);
		EXPECT_FALSE(Request->ProcessRequest()) << Name;
		// One bad header refuses the whole request rather than being dropped while the rest is
		// sent. The valid X-Fine header does not change that.
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::NotStarted);
		EXPECT_EQ(Request->GetHeader(Name), "");
		// Runs whatever is queued, so a completion posted by mistake would show up in the count
		// below.
		FTaskGraphInterface::Get().ProcessGameThreadTasks();
		EXPECT_EQ(Completion.Calls.load(), 0);
	}
	EXPECT_TRUE(Server.GetRequests().empty());
	// The refusal may be logged, but neither the rejected value nor the rejected name may appear
	// in the text.
	EXPECT_EQ(Log.AllText().find("Bearer"), std::string::npos);
	EXPECT_EQ(Log.AllText().find("Injected"), std::string::npos);
}

TEST_F(HttpRequests, OnlyHttpAndHttpsUrlsAreAccepted)
{
	// Covers other schemes, a missing scheme or colon, an empty host, and spaces or line breaks
	// inside the URL.
	const std::vector<std::string> Refused = {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1:70/", "dict://127.0.0.1/",
		"javascript:alert(1)", "127.0.0.1:80/echo", "http//127.0.0.1/", "http://", "http://127.0.0.1/a b", "http://127.0.0.1/\r\nX: y",
		"ldap://127.0.0.1/", "scp://127.0.0.1/x"};
	for (const std::string& Url : Refused)
	{
		FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		FCompletion Completion;
		Completion.Bind(Request);
		EXPECT_FALSE(Request->ProcessRequest()) << Url;
		FTaskGraphInterface::Get().ProcessGameThreadTasks();
		EXPECT_EQ(Completion.Calls.load(), 0) << Url;
	}
	// A space in the verb would add a field to the request line, so the verb is checked before
	// sending as well.
	FHttpRequestRef BadVerb = Make("/echo", "GE T");
	EXPECT_FALSE(BadVerb->ProcessRequest());

	// The scheme's letter case does not matter.
	FHttpRequestRef Upper = FHttpModule::Get().CreateRequest();
	// Written out by hand because Server.Url produces a lower-case scheme.
	Upper->SetURL("HTTP://127.0.0.1:" + std::to_string(Server.GetPort()) + "/echo");
	FCompletion Completion;
	Run(Upper, Completion);
	ASSERT_NE(Completion.Response, nullptr);
	EXPECT_EQ(Completion.Response->GetResponseCode(), 200);

	// TLS to a server that speaks plain HTTP fails the handshake instead of falling back.
	FHttpRequestRef Tls = FHttpModule::Get().CreateRequest();
	Tls->SetURL("https://127.0.0.1:" + std::to_string(Server.GetPort()) + "/echo");
	FCompletion TlsCompletion;
	// ProcessRequest accepts the URL; the failure arrives through the completion. The server hangs
	// up on the first handshake byte, so this does not wait for a timeout.
	Run(Tls, TlsCompletion);
	EXPECT_FALSE(TlsCompletion.bConnected);
}

TEST_F(HttpRequests, ResponsesOverTheSizeCapFail)
{
	EXPECT_EQ(FHttpModule::Get().GetMaxResponseBytes(), 64ull * 1024 * 1024);
	struct FCase
	{
		const char* Path;
		bool bAccepted;
	};
	// The cap is inclusive: 1000 bytes pass and 1001 fail. The chunked answers announce no total
	// length, so for them the limit can only be applied while the body arrives.
	for (const FCase& Case :
		{FCase{"/big/1000", true}, FCase{"/big/1001", false}, FCase{"/chunked/1000", true}, FCase{"/chunked/5000", false}})
	{
		FHttpRequestRef Request = Make(Case.Path);
		Request->SetMaxResponseSize(1000);
		FCompletion Completion;
		Run(Request, Completion);
		EXPECT_EQ(Completion.bConnected, Case.bAccepted) << Case.Path;
		if (Case.bAccepted)
		{
			ASSERT_NE(Completion.Response, nullptr);
			EXPECT_EQ(Completion.Response->GetContentLength(), 1000u);
		}
		else
		{
			EXPECT_EQ(Completion.Response, nullptr) << Case.Path;
		}
	}
}

TEST_F(HttpRequests, HundredsOfConcurrentRequestsShareConnections)
{
	constexpr int32 NumRequests = 200;
	std::vector<FHttpRequestRef> Requests;
	// Held by pointer because FCompletion contains an atomic and cannot be moved, and because each
	// bound lambda relies on its address staying the same while the vector grows.
	std::vector<std::unique_ptr<FCompletion>> Completions;
	for (int32 Index = 0; Index < NumRequests; ++Index)
	{
		Requests.push_back(Make("/echo", "POST"));
		// A different body for each request, so an answer delivered to the wrong request is
		// noticed.
		Requests.back()->SetContentAsString("body-" + std::to_string(Index));
		Completions.push_back(std::make_unique<FCompletion>());
		Completions.back()->Bind(Requests.back());
	}
	for (const FHttpRequestRef& Request : Requests)
	{
		ASSERT_TRUE(Request->ProcessRequest());
	}
	auto AllDone = [&]() { return std::all_of(Completions.begin(), Completions.end(), [](const auto& C) { return C->Calls.load() > 0; }); };
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil(AllDone, 60.0));
	for (int32 Index = 0; Index < NumRequests; ++Index)
	{
		ASSERT_NE(Completions[Index]->Response, nullptr) << Index;
		EXPECT_EQ(Completions[Index]->Response->GetContentAsString(), "body-" + std::to_string(Index));
	}
	EXPECT_EQ(static_cast<int32>(Server.GetRequests().size()), NumRequests);
	// Connections are capped per host and kept alive, so far fewer than one per request were opened.
	EXPECT_LE(Server.GetConnectionCount(), 32);
}

TEST_F(HttpRequests, CompletionBoundToAGoneObjectIsSkipped)
{
	UHttpTestListener* Alive = NewObject<UHttpTestListener>();
	UHttpTestListener* Gone = NewObject<UHttpTestListener>();
	FHttpRequestRef ForAlive = Make("/echo");
	FHttpRequestRef ForGone = Make("/echo");
	ForAlive->OnProcessRequestComplete().BindUObject(Alive, &UHttpTestListener::OnComplete);
	ForGone->OnProcessRequestComplete().BindUObject(Gone, &UHttpTestListener::OnComplete);
	ASSERT_TRUE(ForAlive->ProcessRequest());
	ASSERT_TRUE(ForGone->ProcessRequest());
	// The game thread has not been pumped since the start, so the completion cannot have run yet
	// and finds its object already gone.
	Gone->ConditionalBeginDestroy();
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil(
		[&]() {
			// ForGone gives no callback to wait for, so its status is the only sign that it ended.
			return EHttpRequestStatus::IsFinished(ForAlive->GetStatus()) && EHttpRequestStatus::IsFinished(ForGone->GetStatus()) &&
				Alive->Calls.load() > 0;
		},
		30.0));
	// A call into the destroyed listener would touch freed memory, which the address sanitizer build reports.
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(5.0);
	EXPECT_EQ(Alive->Calls.load(), 1);
	// Skipping the delegate does not turn the exchange into a failure.
	EXPECT_EQ(ForGone->GetStatus(), EHttpRequestStatus::Succeeded);
	Alive->ConditionalBeginDestroy();
}

TEST_F(HttpRequests, NothingSecretIsLogged)
{
	FLogCapture Log;
	const std::string Secret = "s3cr3t-t0ken";
	FHttpRequestRef Failing = FHttpModule::Get().CreateRequest();
	// A closed port on loopback, with the secret in header, body and query.
	FLoopbackHttpServer* Probe = new FLoopbackHttpServer(&Route);
	const std::string DeadUrl = Probe->Url("/echo?token=" + Secret);
	// The server only served to obtain a port. Once it is destroyed nothing listens there, so the
	// request below fails to connect.
	delete Probe;
	Failing->SetURL(DeadUrl);
	Failing->SetVerb("POST");
	Failing->SetHeader("Authorization", "Bearer " + Secret);
	Failing->SetContentAsString("{\"password\":\"" + Secret + "\"}");
	FCompletion Completion;
	Run(Failing, Completion);
	EXPECT_FALSE(Completion.bConnected);

	FHttpRequestRef Big = Make("/big/5000?token=" + Secret);
	Big->SetHeader("Authorization", "Bearer " + Secret);
	// The body is 5000 bytes against a cap of 10, which takes the secret through a second failure
	// path.
	Big->SetMaxResponseSize(10);
	FCompletion BigCompletion;
	Run(Big, BigCompletion);
	EXPECT_FALSE(BigCompletion.bConnected);
	// Without any logged message the search for the secret would pass without proving anything.
	EXPECT_GT(Log.GetMessages().size(), 0u);
	EXPECT_EQ(Log.AllText().find(Secret), std::string::npos) << Log.AllText();
}

TEST(HttpModule, AnUnavailableModuleRefusesRequests)
{
	// This switch affects the whole process and must be set back below. The checks in between use
	// EXPECT, since a failed ASSERT would return early and leave the module unavailable for later
	// tests.
	FHttpModule::SetAvailableForTesting(false);
	EXPECT_FALSE(FHttpModule::IsAvailable());
	// Creating and filling a request still works while the module is unavailable; only starting it
	// is refused.
	FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
	Request->SetURL("http://127.0.0.1:9/");
	EXPECT_FALSE(Request->ProcessRequest());
	FHttpModule::SetAvailableForTesting(true);
	EXPECT_TRUE(FHttpModule::IsAvailable());
	EXPECT_DOUBLE_EQ(FHttpModule::Get().GetHttpTimeout(), FHttpModule::DefaultTimeoutSeconds);
}
