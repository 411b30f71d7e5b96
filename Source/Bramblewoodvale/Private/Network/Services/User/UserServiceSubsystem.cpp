/*
 * Signs users in or registers them over GraphQL and applies a successful answer to the session and
 * the GraphQL client. Both queries share one path: SendCredentials sends, ReadSignInAnswer
 * validates, and HandleSignInResponse queues one game-thread task to apply the result and a second
 * to report it. Failures of any kind are stored per query in LastFailures and then broadcast with
 * an empty token. Once bDeinitialized is set, requests, answers and queued tasks all stop without
 * effect.
 */
#include "Network/Services/User/UserServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"

#include <charconv>
#include <iterator>

IMPLEMENT_CLASS(UUserServiceSubsystem);

namespace
{
std::shared_ptr<FJsonObject> GetObject(const std::shared_ptr<FJsonObject>& Object, std::string_view Field)
{
	// Passing a null object through as null lets lookups be nested, so a missing outer field needs
	// no check of its own.
	return Object ? Object->GetObjectField(Field) : nullptr;
}

// A decimal signed 64-bit integer and nothing else; an empty text reads as 0 (the server sends "" for no user id).
std::optional<int64> ParseDecimalId(std::string_view Text)
{
	if (Text.empty())
	{
		return 0;
	}
	int64 Value = 0;
	const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
	// The end check rejects trailing text and the error check rejects overflow: "-7" gives -7, but
	// "12ab", "+5" and 9223372036854775808 give nullopt.
	if (Error != std::errc() || End != Text.data() + Text.size())
	{
		return std::nullopt;
	}
	return Value;
}

// The names of the server's error codes, by value.
const char* const ErrorCodeNames[] = {"SUCCESS", "UNKNOWN_ERROR", "EMAIL_NOT_FOUND", "BAD_PASSWORD", "EMAIL_ALREADY_EXISTS",
	"INVALID_TOKEN", "MAP_NOT_FOUND", "UNAUTHORIZED", "MAP_NOT_LOADED", "EMAIL_TOO_SHORT", "EMAIL_TOO_LONG", "PASSWORD_TOO_SHORT",
	"PASSWORD_TOO_LONG", "GAME_TOKEN_WRONG_SIZE", "NAME_TOO_LONG", "INVALID_REQUEST", "EMAIL_INVALID", "INVALID_TOKEN_LENGTH",
	"INVALID_MAP_ID", "CHUNK_NOT_FOUND"};

// The first error of an "errors" list: its code (top-level "code", else extensions.code), the code's name and
// the message. Nullopt when the answer carries no error object.
std::optional<FSignInFailure> ReadRefusal(const FJsonObject& Response)
{
	const FJsonArray* Errors = nullptr;
	if (!Response.TryGetArrayField("errors", Errors) || Errors == nullptr)
	{
		return std::nullopt;
	}
	for (const std::shared_ptr<FJsonValue>& Entry : *Errors)
	{
		const std::shared_ptr<FJsonObject>* Error = nullptr;
		if (!Entry || !Entry->TryGetObject(Error) || Error == nullptr || !*Error)
		{
			continue;
		}
		FSignInFailure Failure;
		Failure.Kind = FSignInFailure::EKind::Refused;
		const std::shared_ptr<FJsonObject> Extensions = (*Error)->GetObjectField("extensions");
		// The second lookup runs only if the first fails, so a top-level code takes precedence.
		// With neither present, -1 falls outside the table and leaves the name to the server's own
		// codeName.
		if (!(*Error)->TryGetNumberField("code", Failure.Code) && !(Extensions && Extensions->TryGetNumberField("code", Failure.Code)))
		{
			Failure.Code = -1;
		}
		// Code 3 gives "BAD_PASSWORD" and 19, the last entry, "CHUNK_NOT_FOUND"; 20 is out of
		// range, so its name comes from extensions.codeName if there is one.
		if (Failure.Code >= 0 && Failure.Code < static_cast<int32>(std::size(ErrorCodeNames)))
		{
			Failure.CodeName = ErrorCodeNames[Failure.Code];
		}
		else if (Extensions)
		{
			Extensions->TryGetStringField("codeName", Failure.CodeName);
		}
		(*Error)->TryGetStringField("message", Failure.Message);
		return Failure;
	}
	return std::nullopt;
}
} // namespace

void UUserServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	GameSessionSubsystem = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(GameInstance);
	GraphQlService = GraphQL;
	if (GraphQL != nullptr)
	{
		GraphQL->RegisterResponseHandler(EQueryResponseType::Login, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleLoginResponse(Response); });
		GraphQL->RegisterResponseHandler(EQueryResponseType::Register, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleRegisterResponse(Response); });
	}
}

void UUserServiceSubsystem::Deinitialize()
{
	// Set before the handlers are removed, so an answer already being handled, or a task already
	// queued, sees the flag and stops.
	bDeinitialized.store(true);
	if (UGraphQLService* GraphQL = GraphQlService.Get())
	{
		GraphQL->UnregisterResponseHandlers(this);
	}
	Super::Deinitialize();
}

void UUserServiceSubsystem::Login(const std::string Email, const std::string Password)
{
	SendCredentials(ESignInQuery::Login, Email, Password);
}

void UUserServiceSubsystem::Register(const std::string Email, const std::string Password)
{
	SendCredentials(ESignInQuery::Register, Email, Password);
}

void UUserServiceSubsystem::SendCredentials(ESignInQuery Query, const std::string& Email, const std::string& Password)
{
	UGraphQLService* GraphQL = GraphQlService.Get();
	// Returning here sends nothing and broadcasts nothing, so a caller waiting for a result gets
	// none.
	if (!IsValid(GraphQL) || bDeinitialized.load())
	{
		return;
	}
	TOrderedMap<std::string, std::string> Variables;
	Variables.Add("email", Email);
	Variables.Add("password", Password);
	GraphQL->ExecuteQueryByID(Query == ESignInQuery::Register ? EGraphQLQuery::Register : EGraphQLQuery::Login, Variables, false, false);
}

// Holds a default FSignInFailure after a successful sign-in. The reference is to live storage that
// the next result of the same query overwrites, so copy it to keep it.
const FSignInFailure& UUserServiceSubsystem::GetLastFailure(ESignInQuery Query) const
{
	return LastFailures[static_cast<uint8>(Query)];
}

// Yields either a complete answer or the reason there is none, and changes no state itself. A null
// response is NoAnswer, a server error is Refused, and a missing or malformed field is Incomplete.
// Checks stop at the first problem, so the message names just one field.
std::variant<UUserServiceSubsystem::FSignInAnswer, FSignInFailure> UUserServiceSubsystem::ReadSignInAnswer(ESignInQuery Query,
	const std::shared_ptr<FJsonObject>& Response)
{
	const bool bLogin = Query == ESignInQuery::Login;
	const std::string Root = bLogin ? "login" : "register";
	auto Incomplete = [](std::string Message) {
		FSignInFailure Failure;
		Failure.Kind = FSignInFailure::EKind::Incomplete;
		Failure.Message = std::move(Message);
		return Failure;
	};
	auto Missing = [&Root, &Incomplete](const std::string& Field) { return Incomplete("the " + Root + " answer has no " + Field); };
	auto NotANumber = [&Root, &Incomplete](const std::string& Field) {
		return Incomplete("the " + Root + " answer's " + Field + " is not a decimal 64-bit integer");
	};
	if (!Response)
	{
		FSignInFailure Failure;
		Failure.Kind = FSignInFailure::EKind::NoAnswer;
		return Failure;
	}
	const std::shared_ptr<FJsonObject> Fields = GetObject(GetObject(Response, "data"), Root);
	if (!Fields)
	{
		// The errors list is consulted only when the root object is missing; an answer that has
		// the object is judged by its fields, even if errors came with it.
		if (std::optional<FSignInFailure> Refusal = ReadRefusal(*Response))
		{
			return *Refusal;
		}
		return Missing("data." + Root);
	}
	FSignInAnswer Answer;
	if (!Fields->TryGetStringField("token", Answer.Token))
	{
		return Missing("data." + Root + ".token");
	}
	if (bLogin)
	{
		std::string GameTokenIdText;
		// Empty text is refused here because ParseDecimalId would turn it into a valid id of 0.
		// The user id below has no such test, so an empty one is accepted as 0.
		if (!Fields->TryGetStringField("gameTokenId", GameTokenIdText) || GameTokenIdText.empty())
		{
			return Missing("data.login.gameTokenId");
		}
		Answer.GameTokenID = ParseDecimalId(GameTokenIdText);
		if (!Answer.GameTokenID)
		{
			return NotANumber("data.login.gameTokenId");
		}
	}
	const std::shared_ptr<FJsonObject> User = Fields->GetObjectField("user");
	std::string UserIdText;
	if (!User || !User->TryGetStringField("userId", UserIdText))
	{
		return Missing("data." + Root + ".user.userId");
	}
	const std::optional<int64> UserID = ParseDecimalId(UserIdText);
	if (!UserID)
	{
		return NotANumber("data." + Root + ".user.userId");
	}
	// A token that cannot travel as a bearer header is no usable token.
	if (!UGraphQLService::IsAcceptableAuthToken(Answer.Token))
	{
		return Incomplete("the " + Root + " answer's token cannot be sent in a header");
	}
	Answer.UserID = *UserID;
	return Answer;
}

std::optional<UUserServiceSubsystem::FLoginAnswer> UUserServiceSubsystem::ReadLoginAnswer(const std::shared_ptr<FJsonObject>& Response)
{
	const auto Read = ReadSignInAnswer(ESignInQuery::Login, Response);
	const FSignInAnswer* Answer = std::get_if<FSignInAnswer>(&Read);
	if (Answer == nullptr)
	{
		return std::nullopt;
	}
	// A successful login has always set GameTokenID, so the fallback to 0 serves only to unwrap
	// the optional.
	return FLoginAnswer{Answer->Token, Answer->GameTokenID.value_or(0), Answer->UserID};
}

std::optional<UUserServiceSubsystem::FRegisterAnswer> UUserServiceSubsystem::ReadRegisterAnswer(
	const std::shared_ptr<FJsonObject>& Response)
{
	const auto Read = ReadSignInAnswer(ESignInQuery::Register, Response);
	const FSignInAnswer* Answer = std::get_if<FSignInAnswer>(&Read);
	if (Answer == nullptr)
	{
		return std::nullopt;
	}
	return FRegisterAnswer{Answer->Token, Answer->UserID};
}

void UUserServiceSubsystem::HandleLoginResponse(const std::shared_ptr<FJsonObject>& Response)
{
	HandleSignInResponse(ESignInQuery::Login, Response);
}

void UUserServiceSubsystem::HandleRegisterResponse(const std::shared_ptr<FJsonObject>& Response)
{
	HandleSignInResponse(ESignInQuery::Register, Response);
}

void UUserServiceSubsystem::HandleSignInResponse(ESignInQuery Query, const std::shared_ptr<FJsonObject>& Response)
{
	if (bDeinitialized.load())
	{
		return;
	}
	auto Read = ReadSignInAnswer(Query, Response);
	if (FSignInFailure* Failure = std::get_if<FSignInFailure>(&Read))
	{
		// Failures need no apply step, so they go straight to a single reporting task.
		ReportFailure(Query, std::move(*Failure));
		return;
	}
	FSignInAnswer Answer = std::get<FSignInAnswer>(std::move(Read));
	// Empty once applied; else why the answer could not be.
	auto NotApplied = std::make_shared<std::string>("the sign-in could not be applied");
	const TWeakObjectPtr<UUserServiceSubsystem> WeakThis(this);
	// Two tasks are queued in this order and share NotApplied: this one applies the answer and the
	// next reads the outcome, so the order must be kept. Answer is copied here because the second
	// task moves the token out of it.
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Answer, NotApplied]() {
		UUserServiceSubsystem* This = WeakThis.Get();
		if (This == nullptr || This->bDeinitialized.load())
		{
			return;
		}
		UGameSessionSubsystem* Session = This->GameSessionSubsystem.Get();
		UGraphQLService* GraphQL = This->GraphQlService.Get();
		if (Session == nullptr || GraphQL == nullptr)
		{
			*NotApplied = "no game session or GraphQL client to apply the sign-in to";
			return;
		}
		// The token goes first because it can be refused; the session then keeps its previous user
		// id and signing identity.
		if (!GraphQL->SetAuthToken(Answer.Token))
		{
			*NotApplied = "the GraphQL client refused the token";
			return;
		}
		Session->SetUserID(Answer.UserID);
		// Only a login carries a game-token id, and only a login asks for a relay server.
		if (Answer.GameTokenID)
		{
			// The token is the game token too: written with its id, frames never pair it with another sign-in's id.
			Session->SetSigningIdentity(Answer.Token, *Answer.GameTokenID);
			GraphQL->ExecuteQueryByID(EGraphQLQuery::UDP_Access, TOrderedMap<std::string, std::string>(), true, false);
		}
		// Cleared as the very last step, so an early return above leaves a reason in place for the
		// reporting task.
		NotApplied->clear();
	});
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Query, Token = std::move(Answer.Token), NotApplied]() {
		UUserServiceSubsystem* This = WeakThis.Get();
		if (This == nullptr || This->bDeinitialized.load())
		{
			return;
		}
		FSignInFailure& Last = This->LastFailures[static_cast<uint8>(Query)];
		if (NotApplied->empty())
		{
			// Resetting the stored failure before the broadcast lets a listener that calls
			// GetLastFailure see this result, not the one before it.
			Last = FSignInFailure();
			This->Broadcast(Query, true, Token);
			return;
		}
		Last = FSignInFailure();
		Last.Kind = FSignInFailure::EKind::NotApplied;
		Last.Message = *NotApplied;
		This->Broadcast(Query, false, std::string());
	});
}

// Moves the failure into a game-thread task, so LastFailures is written and listeners are called
// there, like the results of an applied sign-in.
void UUserServiceSubsystem::ReportFailure(ESignInQuery Query, FSignInFailure Failure)
{
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UUserServiceSubsystem>(this), Query, Failure = std::move(Failure)]() {
		UUserServiceSubsystem* This = WeakThis.Get();
		if (This != nullptr && !This->bDeinitialized.load())
		{
			This->LastFailures[static_cast<uint8>(Query)] = Failure;
			This->Broadcast(Query, false, std::string());
		}
	});
}

// Despite the delegates' names, failures come through them as well, so listeners have to check
// bSuccess before using the token.
void UUserServiceSubsystem::Broadcast(ESignInQuery Query, bool bSuccess, const std::string& Token)
{
	if (Query == ESignInQuery::Login)
	{
		OnLoginSuccessful.Broadcast(bSuccess, Token);
	}
	else
	{
		OnRegisterSuccessful.Broadcast(bSuccess, Token);
	}
}
