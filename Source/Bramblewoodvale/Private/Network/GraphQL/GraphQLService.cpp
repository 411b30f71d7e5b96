/*
 * Sends GraphQL queries over HTTP and routes the answers to registered handlers and to a general
 * delegate. A query is looked up and built in a background task, posted through InFlight, and its
 * answer is parsed in a second task. Handlers run directly in the task that found the answer or
 * the failure, while both delegates are fired on the game thread. ConfigLock guards the endpoint,
 * token, database and parser, and HandlersLock guards the handler map. Once InFlight is closed,
 * pending tasks drop their work instead of reporting it.
 */
#include "Network/GraphQL/GraphQLService.h"

#include "Avatars/AvatarDataManager.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HttpMinimal.h"
#include "Misc/StringUtils.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"
#include "Serialization/JsonSerializer.h"
#include "Tasks/Task.h"
#include "TimerManager.h"
#include "UObject/ObjectLoader.h"

IMPLEMENT_CLASS(UGraphQLService);

DEFINE_LOG_CATEGORY_STATIC(LogGraphQL, Log, All);

namespace
{
// The three requests of a sign-in: their failures must end the sign-in, so they reach the query's own handler.
std::optional<EQueryResponseType> SignInHandlerFor(EGraphQLQuery QueryID)
{
	switch (QueryID)
	{
	case EGraphQLQuery::Login: return EQueryResponseType::Login;
	case EGraphQLQuery::Register: return EQueryResponseType::Register;
	case EGraphQLQuery::UDP_Access: return EQueryResponseType::UDP_Info;
	default: return std::nullopt;
	}
}

// Clamps instead of wrapping: a length above 2147483647 is returned as 2147483647, so a huge size
// cannot come out negative.
int32 SaturatedLength(size_t Length)
{
	return Length > static_cast<size_t>(std::numeric_limits<int32>::max()) ? std::numeric_limits<int32>::max() : static_cast<int32>(Length);
}
} // namespace

void UGraphQLService::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	// Loaded before the lock is taken, so that readers of the configuration do not wait for the
	// asset.
	UGraphQLQueryDatabase* Database = LoadObject<UGraphQLQueryDatabase>(nullptr, QueryDatabasePath);
	FWriteScopeLock Lock(ConfigLock);
	GraphQLQueryDatabase = Database;
}

void UGraphQLService::Deinitialize()
{
	// First, so that no answer task that is running now routes anything further.
	InFlight.Close();
	{
		FWriteScopeLock Lock(ConfigLock);
		AuthToken.clear();
		MessageParser.Reset();
	}
	{
		FWriteScopeLock Lock(HandlersLock);
		Handlers.clear();
	}
	Super::Deinitialize();
}

void UGraphQLService::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	UserService = UGameInstance::GetSubsystem<UUserServiceSubsystem>(GameInstance);
	UDP_Service = UGameInstance::GetSubsystem<UUDPSubsystem>(GameInstance);
	// The chunk and voxel services live in another area of the module; finding them by class name keeps this
	// client free of their headers.
	auto FindByName = [GameInstance](const char* ClassName) -> USubsystem* {
		UClass* Class = UClass::FindClass(ClassName);
		return (GameInstance != nullptr && Class != nullptr) ? GameInstance->GetSubsystemBase(Class) : nullptr;
	};
	ChunkService = FindByName("ChunkServiceSubsystem");
	VoxelService = FindByName("VoxelServiceSubsystem");
	{
		FWriteScopeLock Lock(ConfigLock);
		MessageParser = UGameInstance::GetSubsystem<UQueryMessageParser>(GameInstance);
	}
	// The counters are per second whether or not the other services exist.
	Traffic.StartResetTimer(this);
}

bool UGraphQLService::IsStatsTimerActive() const
{
	return Traffic.IsResetTimerActive(this);
}

// Returns at once. The variables are copied into the task because the caller's map may be gone
// when it runs, and if the service itself is gone by then the query is dropped without a report.
void UGraphQLService::ExecuteQueryByID(EGraphQLQuery QueryID, const TOrderedMap<std::string, std::string>& RuntimeVariables,
	bool bIncludeAuthToken, bool bUseNestedJson)
{
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakThis = TWeakObjectPtr<UGraphQLService>(this), QueryID, Variables = RuntimeVariables, bIncludeAuthToken, bUseNestedJson]() {
			if (const TStrongObjectPtr<UGraphQLService> This = WeakThis.Pin())
			{
				This->BuildAndSendQuery(QueryID, Variables, bIncludeAuthToken, bUseNestedJson);
			}
		},
		UE::Tasks::ETaskPriority::BackgroundNormal);
}

// Runs in the background task. After a close it returns silently; a missing database or an unknown
// id is reported like a failed request, so a sign-in waiting for its answer still ends.
void UGraphQLService::BuildAndSendQuery(EGraphQLQuery QueryID, const TOrderedMap<std::string, std::string>& RuntimeVariables,
	bool bIncludeAuthToken, bool bUseNestedJson)
{
	if (InFlight.IsClosed())
	{
		return;
	}
	UGraphQLQueryDatabase* Database = GetQueryDatabase();
	if (Database == nullptr)
	{
		ReportFailure(QueryID, MakeErrorText("Internal error: query database missing"));
		return;
	}
	const FGraphQLQueryDef* Query = Database->FindQuery(QueryID);
	if (Query == nullptr)
	{
		ReportFailure(QueryID, MakeErrorText("Query not found"));
		return;
	}
	SendGraphQLRequest(QueryID, Query->QueryBody, bIncludeAuthToken,
		BuildVariablesObject(Query->DefaultVariables, RuntimeVariables, bUseNestedJson));
}

// Defaults go in first, so a runtime value of the same name replaces its default. In nested mode a
// dotted runtime name becomes a path: "pos.x" with "5" gives {"pos": {"x": 5}}. Defaults are not
// split and stay strings in both modes, as do runtime values in flat mode.
std::shared_ptr<FJsonObject> UGraphQLService::BuildVariablesObject(const TOrderedMap<std::string, std::string>& DefaultVariables,
	const TOrderedMap<std::string, std::string>& RuntimeVariables, bool bUseNestedJson)
{
	auto Root = std::make_shared<FJsonObject>();
	for (const auto& [Name, Value] : DefaultVariables)
	{
		Root->SetStringField(Name, Value);
	}
	for (const auto& [Name, Value] : RuntimeVariables)
	{
		if (!bUseNestedJson)
		{
			Root->SetStringField(Name, Value);
			continue;
		}
		const std::vector<std::string> Parts = FStringUtils::ParseIntoArray(Name, ".", true);
		if (Parts.empty())
		{
			continue;
		}
		FJsonObject* Current = Root.get();
		// Walks every part but the last, which is the field name. For "a.b.c" the loop steps into
		// a and then b, and c is written there.
		for (size_t Index = 0; Index + 1 < Parts.size(); ++Index)
		{
			// An object made for an earlier variable is reused, so "pos.x" and "pos.y" end up side
			// by side in one "pos".
			std::shared_ptr<FJsonObject> Child = Current->GetObjectField(Parts[Index]);
			if (!Child)
			{
				Child = std::make_shared<FJsonObject>();
				Current->SetObjectField(Parts[Index], Child);
			}
			Current = Child.get();
		}
		const std::string& Leaf = Parts.back();
		if (FStringUtils::IsNumeric(Value))
		{
			// Text without a point is read as a 64-bit integer first and then widened, so "12"
			// becomes 12; "1.5" is read as a double.
			const double Number =
				Value.find('.') == std::string::npos ? static_cast<double>(FStringUtils::Atoi64(Value)) : FStringUtils::Atod(Value);
			Current->SetNumberField(Leaf, Number);
		}
		else
		{
			Current->SetStringField(Leaf, Value);
		}
	}
	return Root;
}

// Message is pasted in without escaping, so it must not hold quotes, backslashes or control
// characters.
std::string UGraphQLService::MakeErrorText(std::string_view Message)
{
	std::string Text = "{\"error\": \"";
	Text += Message;
	Text += "\"}";
	return Text;
}

void UGraphQLService::SendGraphQLRequest(EGraphQLQuery QueryID, const std::string& QueryBody, bool bIncludeAuthToken,
	const std::shared_ptr<FJsonObject>& Variables)
{
	if (QueryBody.empty())
	{
		ReportFailure(QueryID, MakeErrorText("Empty query provided"));
		return;
	}
	if (!FHttpModule::IsAvailable())
	{
		ReportFailure(QueryID, MakeErrorText("HTTP module not available"));
		return;
	}
	std::string Endpoint;
	std::string Token;
	{
		// Copied out so that the lock is not held while the request is built and started. A later
		// SetEndpoint or SetAuthToken does not affect this request.
		FReadScopeLock Lock(ConfigLock);
		Endpoint = GraphQLEndpoint;
		Token = AuthToken;
	}

	const std::shared_ptr<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Endpoint);
	Request->SetVerb("POST");
	Request->SetHeader("Content-Type", "application/json");
	// With no token stored the header is left out altogether, even when the caller asked for it.
	if (bIncludeAuthToken && !Token.empty())
	{
		Request->SetHeader("Authorization", fmt::format("Bearer {}", Token));
	}
	auto Body = std::make_shared<FJsonObject>();
	Body->SetStringField("query", QueryBody);
	Body->SetObjectField("variables", Variables);
	Request->SetContentAsString(FJsonSerializer::ToString(Body));

	// Bound before Start, because the request may complete at any moment after it has been
	// started. The weak pointer covers an answer that arrives after the service is gone.
	Request->OnProcessRequestComplete().BindLambda(
		[WeakThis = TWeakObjectPtr<UGraphQLService>(this), QueryID](std::shared_ptr<IHttpRequest> Done,
			std::shared_ptr<IHttpResponse> Response, bool bSucceeded) {
			if (UGraphQLService* This = WeakThis.Get())
			{
				This->InFlight.Finish(Done);
				// Once closed, ProcessHttpResponse drops the answer.
				This->OnHttpRequestComplete(QueryID, std::move(Response), bSucceeded);
			}
		});

	// Start refuses when the service has closed or when the request cannot be processed. Only the
	// second case is a failure worth reporting; after a close nobody is to be called.
	if (!InFlight.Start(Request))
	{
		if (!InFlight.IsClosed())
		{
			ReportFailure(QueryID, MakeErrorText("HTTP request failed"));
		}
		return;
	}
	// Counted only for requests that did start. The sum covers verb, body and header lines but not
	// the URL: "POST" with a 100-byte body and 60 bytes of headers counts as 164.
	size_t SentBytes = Request->GetVerb().size() + Request->GetContentLength();
	for (const std::string& HeaderLine : Request->GetAllHeaders())
	{
		SentBytes += HeaderLine.size();
	}
	Traffic.AddSent(SaturatedLength(SentBytes));
}

// Moves parsing and handlers into a task of their own, so they do not hold up the thread that
// delivers HTTP completions.
void UGraphQLService::OnHttpRequestComplete(EGraphQLQuery QueryID, std::shared_ptr<IHttpResponse> Response, bool bSucceeded)
{
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakThis = TWeakObjectPtr<UGraphQLService>(this), QueryID, Response = std::move(Response), bSucceeded]() {
			if (const TStrongObjectPtr<UGraphQLService> This = WeakThis.Pin())
			{
				This->ProcessHttpResponse(QueryID, Response, bSucceeded);
			}
		},
		UE::Tasks::ETaskPriority::Normal);
}

// Only a 2xx status counts as success. The delegate is then told true even if no handler took the
// answer, since it receives the raw body and can judge for itself.
void UGraphQLService::ProcessHttpResponse(EGraphQLQuery QueryID, const std::shared_ptr<IHttpResponse>& Response, bool bSucceeded)
{
	if (InFlight.IsClosed())
	{
		return;
	}
	if (!bSucceeded || !Response)
	{
		ReportFailure(QueryID, MakeErrorText("Failed to process HTTP request"));
		return;
	}
	const int32 StatusCode = Response->GetResponseCode();
	std::string Body = Response->GetContentAsString();
	if (StatusCode >= 200 && StatusCode <= 299)
	{
		// Only the body of a successful answer is counted; failed answers and headers do not enter
		// the received traffic.
		Traffic.AddReceived(SaturatedLength(Body.size()));
		const bool bHandled = DispatchResponse(Body);
		if (!bHandled)
		{
			// A sign-in answer nobody could read still has to end the sign-in.
			RouteFailureToQueryHandler(QueryID);
		}
		ReportToDelegate(true, std::move(Body));
		return;
	}
	// The server's own text is preferred. With an empty body and status 503 the text becomes
	// {"error": "Server returned status code 503"}.
	ReportFailure(QueryID, Body.empty() ? MakeErrorText(fmt::format("Server returned status code {}", StatusCode)) : Body);
}

// Returns whether the answer was taken by a registered handler or the teleport path. False makes
// ProcessHttpResponse send a sign-in query's handler a null response, so a case that has already
// called its handler must return true.
bool UGraphQLService::DispatchResponse(const std::string& Body)
{
	TStrongObjectPtr<UQueryMessageParser> Parser;
	{
		FReadScopeLock Lock(ConfigLock);
		// The pin keeps the parser alive through the parsing below, after the lock is released and
		// even if Deinitialize resets the member.
		Parser = MessageParser.Pin();
	}
	if (!Parser)
	{
		return false;
	}
	std::shared_ptr<FJsonObject> Response;
	const EQueryResponseType Type = Parser->ParseResponse(Body, Response);
	switch (Type)
	{
	case EQueryResponseType::TeleportRequest: HandleTeleportResponse(Response); return true;
	case EQueryResponseType::ListVoxelUpdatesByDistance: return false;
	case EQueryResponseType::Error:
	{
		// An error answer carries no type of its own, so the parser is asked which query failed.
		// Only sign-in and teleport errors are routed; the rest reach just the general delegate.
		const EQueryResponseType Failed = Parser->GetErroredQueryType(Response);
		switch (Failed)
		{
		case EQueryResponseType::Login:
		case EQueryResponseType::Register:
		case EQueryResponseType::UDP_Info: return CallHandler(Failed, Response);
		case EQueryResponseType::TeleportRequest: HandleTeleportResponse(Response); return true;
		default: return false;
		}
	}
	default: return CallHandler(Type, Response);
	}
}

// Looks up and runs the handler on the calling thread. Response may be null, which is how failures
// are passed on, so sign-in handlers must cope with it.
bool UGraphQLService::CallHandler(EQueryResponseType Type, const std::shared_ptr<FJsonObject>& Response) const
{
	FHandlerEntry Entry;
	{
		FReadScopeLock Lock(HandlersLock);
		const auto Found = Handlers.find(static_cast<uint8>(Type));
		if (Found == Handlers.end())
		{
			return false;
		}
		// The entry is copied so the handler runs without the lock and may itself register or
		// unregister handlers. The shared pointer keeps the function alive if its entry is
		// replaced meanwhile.
		Entry = Found->second;
	}
	// Pinned until the handler returns, so an owner captured by raw pointer cannot disappear
	// during the call.
	const TStrongObjectPtr<UObject> Owner = Entry.Owner.Pin();
	if (!Owner)
	{
		return false;
	}
	(*Entry.Handler)(Response);
	return true;
}

// Expects the result under data.teleportRequest.success. If either of the two outer objects is
// absent nothing is broadcast; if only the flag is absent, listeners get false.
void UGraphQLService::HandleTeleportResponse(const std::shared_ptr<FJsonObject>& Response)
{
	if (!Response)
	{
		return;
	}
	const std::shared_ptr<FJsonObject> Data = Response->GetObjectField("data");
	const std::shared_ptr<FJsonObject> Teleport = Data ? Data->GetObjectField("teleportRequest") : nullptr;
	if (!Teleport)
	{
		return;
	}
	// Anything but an explicit true is a refusal.
	bool bAllowed = false;
	if (!Teleport->TryGetBoolField("success", bAllowed))
	{
		bAllowed = false;
	}
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UGraphQLService>(this), bAllowed]() {
		UGraphQLService* This = WeakThis.Get();
		// Checked again here because the service may have closed between queuing this task and
		// running it.
		if (This != nullptr && !This->InFlight.IsClosed())
		{
			This->OnTeleport.Broadcast(bAllowed);
		}
	});
}

// The query's own handler is called first, on this thread; the general delegate follows later on
// the game thread.
void UGraphQLService::ReportFailure(EGraphQLQuery QueryID, const std::string& Text)
{
	RouteFailureToQueryHandler(QueryID);
	ReportToDelegate(false, Text);
}

// Does nothing for queries outside the sign-in, whose failures are seen only through the general
// delegate.
void UGraphQLService::RouteFailureToQueryHandler(EGraphQLQuery QueryID)
{
	if (const std::optional<EQueryResponseType> Handler = SignInHandlerFor(QueryID))
	{
		CallHandler(*Handler, nullptr);
	}
}

void UGraphQLService::ReportToDelegate(bool bSuccess, std::string Text)
{
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UGraphQLService>(this), bSuccess, Text = std::move(Text)]() {
		UGraphQLService* This = WeakThis.Get();
		if (This != nullptr && !This->InFlight.IsClosed())
		{
			This->OnGraphQLResponse.ExecuteIfBound(bSuccess, Text);
		}
	});
}

FGraphQLStats UGraphQLService::GetStats() const
{
	const FTrafficCounts Counts = Traffic.GetPerSecond();
	FGraphQLStats Stats;
	Stats.QueriesSentPerSecond = Counts.MessagesSent;
	Stats.QueryBytesSentPerSecond = Counts.BytesSent;
	Stats.ResponseBytesReceivedPerSecond = Counts.BytesReceived;
	Stats.ResponseReceivedPerSecond = Counts.MessagesReceived;
	return Stats;
}

// A line break would end the Authorization header early. The explicit length 3 is needed because
// the set contains a null character, at which a plain literal would stop. An empty token passes
// and simply means no header.
bool UGraphQLService::IsAcceptableAuthToken(std::string_view Token)
{
	return Token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Compares just the scheme, ignoring case; the rest of the address is not examined.
bool UGraphQLService::IsAcceptableEndpoint(std::string_view Endpoint)
{
	return FStringUtils::StartsWithIgnoreCase(Endpoint, "http://") || FStringUtils::StartsWithIgnoreCase(Endpoint, "https://");
}

// A refused token leaves the stored one in place. The warning leaves out the token's text, to keep
// it out of the log.
bool UGraphQLService::SetAuthToken(const std::string& InAuthToken)
{
	if (!IsAcceptableAuthToken(InAuthToken))
	{
		UE_LOG(LogGraphQL, Warning, "Refused a bearer token that cannot be sent in a header");
		return false;
	}
	FWriteScopeLock Lock(ConfigLock);
	AuthToken = InAuthToken;
	return true;
}

void UGraphQLService::ClearAuthToken()
{
	FWriteScopeLock Lock(ConfigLock);
	AuthToken.clear();
}

bool UGraphQLService::HasAuthToken() const
{
	FReadScopeLock Lock(ConfigLock);
	return !AuthToken.empty();
}

// On refusal the previous endpoint stays in use.
bool UGraphQLService::SetEndpoint(const std::string& InEndpoint)
{
	if (!IsAcceptableEndpoint(InEndpoint))
	{
		UE_LOG(LogGraphQL, Warning, "Refused GraphQL endpoint '%s': only http and https are allowed", InEndpoint);
		return false;
	}
	FWriteScopeLock Lock(ConfigLock);
	GraphQLEndpoint = InEndpoint;
	return true;
}

std::string UGraphQLService::GetCurrentEndpoint() const
{
	FReadScopeLock Lock(ConfigLock);
	return GraphQLEndpoint;
}

UGraphQLQueryDatabase* UGraphQLService::GetQueryDatabase() const
{
	FReadScopeLock Lock(ConfigLock);
	return GraphQLQueryDatabase;
}

void UGraphQLService::SetQueryDatabase(UGraphQLQueryDatabase* InDatabase)
{
	FWriteScopeLock Lock(ConfigLock);
	GraphQLQueryDatabase = InDatabase;
}

// There is one handler per type, so a later registration replaces the earlier one whoever owned
// it. Owner is held weakly, and once it is gone CallHandler treats the type as unhandled.
void UGraphQLService::RegisterResponseHandler(EQueryResponseType Type, UObject* Owner, FGraphQLResponseHandler Handler)
{
	if (Owner == nullptr || !Handler)
	{
		return;
	}
	FWriteScopeLock Lock(HandlersLock);
	Handlers[static_cast<uint8>(Type)] =
		FHandlerEntry{FWeakObjectPtr(Owner), std::make_shared<const FGraphQLResponseHandler>(std::move(Handler))};
}

void UGraphQLService::UnregisterResponseHandlers(const UObject* Owner)
{
	FWriteScopeLock Lock(HandlersLock);
	std::erase_if(Handlers, [Owner](const auto& Pair) { return Pair.second.Owner.HasSameObject(Owner); });
}

// Handlers of the previous manager are removed first, including those it registered for other
// types. Passing null therefore just detaches the current manager.
void UGraphQLService::SetAvatarDataManager(AAvatarDataManager* InAvatarManager)
{
	if (AAvatarDataManager* Previous = AvatarDataManager.Get())
	{
		UnregisterResponseHandlers(Previous);
	}
	AvatarDataManager = InAvatarManager;
	if (InAvatarManager == nullptr)
	{
		return;
	}
	// Each call runs while the registry's weak pin holds the manager.
	RegisterResponseHandler(EQueryResponseType::CreateAvatar, InAvatarManager,
		[InAvatarManager](const std::shared_ptr<FJsonObject>& Response) { InAvatarManager->HandleCreateAvatarResponse(Response); });
	RegisterResponseHandler(EQueryResponseType::MyAvatars, InAvatarManager,
		[InAvatarManager](const std::shared_ptr<FJsonObject>& Response) { InAvatarManager->HandleMyAvatarsResponse(Response); });
	RegisterResponseHandler(EQueryResponseType::UpdateAvatar, InAvatarManager,
		[InAvatarManager](const std::shared_ptr<FJsonObject>& Response) { InAvatarManager->HandleUpdateAvatarResponse(Response); });
	RegisterResponseHandler(EQueryResponseType::UpdateAvatarState, InAvatarManager,
		[InAvatarManager](const std::shared_ptr<FJsonObject>& Response) { InAvatarManager->HandleUpdateAvatarStateResponse(Response); });
}
