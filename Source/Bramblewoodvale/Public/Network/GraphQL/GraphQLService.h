// Every request to the GraphQL server goes through here: a caller names a query, the service builds the variables
// from the query database, posts {"query", "variables"} to the endpoint on a background task, classifies the answer
// on a Normal-priority task and routes it to the handler registered for its kind. Requests from any thread;
// configuration and registration on the game thread; OnGraphQLResponse and OnTeleport fire on the game thread.
// Deinitialize cancels the requests in flight; from then on no query is sent and no answer reaches anyone.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Dom/JsonObject.h"
#include "Engine/TimerHandle.h"
#include "Network/GraphQL/GraphQLQueryDatabase.h"
#include "Network/Infrastructure/HttpRequestsInFlight.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/Infrastructure/TrafficCounters.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class AAvatarDataManager;
class IHttpRequest;
class IHttpResponse;
class UUserServiceSubsystem;
class UUDPSubsystem;

DECLARE_DYNAMIC_DELEGATE_TwoParams(FOnGraphQLResponse, bool, bSuccess, const std::string&, ResponseJson);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnTeleportResponse, bool, bTeleportAllowed);

struct FGraphQLStats
{
	int32 QueriesSentPerSecond = 0;
	int32 QueryBytesSentPerSecond = 0;
	int32 ResponseBytesReceivedPerSecond = 0;
	int32 ResponseReceivedPerSecond = 0;
};

// Runs on the answer task with the parsed answer; null when a sign-in request (login, registration, relay
// assignment) failed before an answer could be read.
using FGraphQLResponseHandler = std::function<void(const std::shared_ptr<FJsonObject>& Response)>;

class UGraphQLService : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UGraphQLService, UGameInstanceSubsystem)

public:
	static constexpr const char* QueryDatabasePath = "/Game/Core/GraphQL/DA_Queries.DA_Queries";

	FOnGraphQLResponse OnGraphQLResponse;
	FOnTeleportResponse OnTeleport;

	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	virtual void Deinitialize() override;
	virtual void PostSubsystemInit() override;

	// Any thread; returns at once. The variables are copied.
	void ExecuteQueryByID(EGraphQLQuery QueryID, const TOrderedMap<std::string, std::string>& RuntimeVariables, bool bIncludeAuthToken,
		bool bUseNestedJson);

	// A token that could not travel in a header (CR, LF, NUL) is refused and the previous one kept.
	bool SetAuthToken(const std::string& InAuthToken);
	void ClearAuthToken();
	bool HasAuthToken() const;
	// Only http:// and https:// endpoints are accepted; anything else is refused and the previous one kept.
	bool SetEndpoint(const std::string& InEndpoint);
	std::string GetCurrentEndpoint() const;
	FGraphQLStats GetStats() const;

	UGraphQLQueryDatabase* GetQueryDatabase() const;
	void SetQueryDatabase(UGraphQLQueryDatabase* InDatabase);

	// One handler per kind (registering again replaces it); the owner is held weakly and pinned for each call.
	void RegisterResponseHandler(EQueryResponseType Type, UObject* Owner, FGraphQLResponseHandler Handler);
	void UnregisterResponseHandlers(const UObject* Owner);
	// Routes the four avatar answers (CreateAvatar, MyAvatars, UpdateAvatar, UpdateAvatarState) to the manager,
	// held weakly like every handler owner; null removes the previous manager's routes.
	void SetAvatarDataManager(AAvatarDataManager* InAvatarManager);

	bool IsStatsTimerActive() const;

	// Defaults as string fields, then the caller's variables: flat names as they stand, or (nested) dotted names
	// as nested objects with numeric texts stored as JSON numbers (through double).
	static std::shared_ptr<FJsonObject> BuildVariablesObject(const TOrderedMap<std::string, std::string>& DefaultVariables,
		const TOrderedMap<std::string, std::string>& RuntimeVariables, bool bUseNestedJson);
	// {"error": "<Message>"} exactly.
	static std::string MakeErrorText(std::string_view Message);
	static bool IsAcceptableAuthToken(std::string_view Token);
	static bool IsAcceptableEndpoint(std::string_view Endpoint);

private:
	void BuildAndSendQuery(EGraphQLQuery QueryID, const TOrderedMap<std::string, std::string>& RuntimeVariables, bool bIncludeAuthToken,
		bool bUseNestedJson);
	void SendGraphQLRequest(EGraphQLQuery QueryID, const std::string& QueryBody, bool bIncludeAuthToken,
		const std::shared_ptr<FJsonObject>& Variables);
	void OnHttpRequestComplete(EGraphQLQuery QueryID, std::shared_ptr<IHttpResponse> Response, bool bSucceeded);
	void ProcessHttpResponse(EGraphQLQuery QueryID, const std::shared_ptr<IHttpResponse>& Response, bool bSucceeded);
	// True when a handler took the answer.
	bool DispatchResponse(const std::string& Body);
	bool CallHandler(EQueryResponseType Type, const std::shared_ptr<FJsonObject>& Response) const;
	void HandleTeleportResponse(const std::shared_ptr<FJsonObject>& Response);
	// OnGraphQLResponse (false, text) on the game thread, and a null answer to the sign-in query's own handler.
	void ReportFailure(EGraphQLQuery QueryID, const std::string& Text);
	void ReportToDelegate(bool bSuccess, std::string Text);
	void RouteFailureToQueryHandler(EGraphQLQuery QueryID);

	struct FHandlerEntry
	{
		FWeakObjectPtr Owner;
		std::shared_ptr<const FGraphQLResponseHandler> Handler;
	};

	mutable FRWLock ConfigLock;
	UGraphQLQueryDatabase* GraphQLQueryDatabase = nullptr; // guarded by ConfigLock
	std::string AuthToken; // guarded by ConfigLock
	std::string GraphQLEndpoint; // guarded by ConfigLock
	TWeakObjectPtr<UQueryMessageParser> MessageParser; // guarded by ConfigLock

	TWeakObjectPtr<UUserServiceSubsystem> UserService;
	TWeakObjectPtr<USubsystem> ChunkService;
	TWeakObjectPtr<USubsystem> VoxelService;
	TWeakObjectPtr<UUDPSubsystem> UDP_Service;
	TWeakObjectPtr<AAvatarDataManager> AvatarDataManager;

	mutable FRWLock HandlersLock;
	std::unordered_map<uint8, FHandlerEntry> Handlers; // guarded by HandlersLock

	// Sent: queries and their bytes; received: answers of status 2xx and their bytes.
	FTrafficCounters Traffic;
	// Closed by Deinitialize.
	FHttpRequestsInFlight InFlight;
};
