#include "Network/Services/User/UserServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Misc/StringUtils.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"

IMPLEMENT_CLASS(UUserServiceSubsystem);

namespace
{
std::shared_ptr<FJsonObject> GetObject(const std::shared_ptr<FJsonObject>& Object, std::string_view Field)
{
	return Object ? Object->GetObjectField(Field) : nullptr;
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
	if (UGraphQLService* GraphQL = GraphQlService.Get())
	{
		GraphQL->UnregisterResponseHandlers(this);
	}
	Super::Deinitialize();
}

void UUserServiceSubsystem::Login(const std::string Email, const std::string Password)
{
	SendCredentials(false, Email, Password);
}

void UUserServiceSubsystem::Register(const std::string Email, const std::string Password)
{
	SendCredentials(true, Email, Password);
}

void UUserServiceSubsystem::SendCredentials(bool bRegister, const std::string& Email, const std::string& Password)
{
	UGraphQLService* GraphQL = GraphQlService.Get();
	if (!IsValid(GraphQL))
	{
		return;
	}
	TOrderedMap<std::string, std::string> Variables;
	Variables.Add("email", Email);
	Variables.Add("password", Password);
	GraphQL->ExecuteQueryByID(bRegister ? EGraphQLQuery::Register : EGraphQLQuery::Login, Variables, false, false);
}

std::optional<UUserServiceSubsystem::FLoginAnswer> UUserServiceSubsystem::ReadLoginAnswer(
	const std::shared_ptr<FJsonObject>& Response)
{
	const std::shared_ptr<FJsonObject> Login = GetObject(GetObject(Response, "data"), "login");
	if (!Login)
	{
		return std::nullopt;
	}
	FLoginAnswer Answer;
	std::string GameTokenIdText;
	if (!Login->TryGetStringField("token", Answer.Token)
		|| !Login->TryGetStringField("gameTokenId", GameTokenIdText) || GameTokenIdText.empty())
	{
		return std::nullopt;
	}
	const std::shared_ptr<FJsonObject> User = Login->GetObjectField("user");
	std::string UserIdText;
	if (!User || !User->TryGetStringField("userId", UserIdText))
	{
		return std::nullopt;
	}
	// A token that cannot travel as a bearer header is no usable token.
	if (!UGraphQLService::IsAcceptableAuthToken(Answer.Token))
	{
		return std::nullopt;
	}
	Answer.GameTokenID = FStringUtils::Atoi64(GameTokenIdText);
	Answer.UserID = FStringUtils::Atoi64(UserIdText);
	return Answer;
}

std::optional<UUserServiceSubsystem::FRegisterAnswer> UUserServiceSubsystem::ReadRegisterAnswer(
	const std::shared_ptr<FJsonObject>& Response)
{
	const std::shared_ptr<FJsonObject> Register = GetObject(GetObject(Response, "data"), "register");
	if (!Register)
	{
		return std::nullopt;
	}
	FRegisterAnswer Answer;
	if (!Register->TryGetStringField("token", Answer.Token))
	{
		return std::nullopt;
	}
	const std::shared_ptr<FJsonObject> User = Register->GetObjectField("user");
	std::string UserIdText;
	if (!User || !User->TryGetStringField("userId", UserIdText) || !UGraphQLService::IsAcceptableAuthToken(Answer.Token))
	{
		return std::nullopt;
	}
	Answer.UserID = FStringUtils::Atoi64(UserIdText);
	return Answer;
}

void UUserServiceSubsystem::HandleLoginResponse(const std::shared_ptr<FJsonObject>& Response)
{
	std::optional<FLoginAnswer> Answer = ReadLoginAnswer(Response);
	if (!Answer)
	{
		ReportLoginFailure();
		return;
	}
	auto bApplied = std::make_shared<bool>(false);
	const TWeakObjectPtr<UUserServiceSubsystem> WeakThis(this);
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Answer = *Answer, bApplied]() {
		UUserServiceSubsystem* This = WeakThis.Get();
		UGameSessionSubsystem* Session = This ? This->GameSessionSubsystem.Get() : nullptr;
		UGraphQLService* GraphQL = This ? This->GraphQlService.Get() : nullptr;
		if (Session == nullptr || GraphQL == nullptr || !GraphQL->SetAuthToken(Answer.Token))
		{
			return;
		}
		Session->SetUserID(Answer.UserID);
		// The token is the game token too: written with its id, frames never pair it with another sign-in's id.
		Session->SetSigningIdentity(Answer.Token, Answer.GameTokenID);
		GraphQL->ExecuteQueryByID(EGraphQLQuery::UDP_Access, TOrderedMap<std::string, std::string>(), true, false);
		*bApplied = true;
	});
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Token = std::move(Answer->Token), bApplied]() {
		if (UUserServiceSubsystem* This = WeakThis.Get())
		{
			if (*bApplied)
			{
				This->OnLoginSuccessful.Broadcast(true, Token);
			}
			else
			{
				This->OnLoginSuccessful.Broadcast(false, std::string());
			}
		}
	});
}

void UUserServiceSubsystem::HandleRegisterResponse(const std::shared_ptr<FJsonObject>& Response)
{
	std::optional<FRegisterAnswer> Answer = ReadRegisterAnswer(Response);
	if (!Answer)
	{
		ReportRegisterFailure();
		return;
	}
	auto bApplied = std::make_shared<bool>(false);
	const TWeakObjectPtr<UUserServiceSubsystem> WeakThis(this);
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Answer = *Answer, bApplied]() {
		UUserServiceSubsystem* This = WeakThis.Get();
		UGameSessionSubsystem* Session = This ? This->GameSessionSubsystem.Get() : nullptr;
		UGraphQLService* GraphQL = This ? This->GraphQlService.Get() : nullptr;
		if (Session == nullptr || GraphQL == nullptr || !GraphQL->SetAuthToken(Answer.Token))
		{
			return;
		}
		Session->SetUserID(Answer.UserID);
		*bApplied = true;
	});
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Token = std::move(Answer->Token), bApplied]() {
		if (UUserServiceSubsystem* This = WeakThis.Get())
		{
			if (*bApplied)
			{
				This->OnRegisterSuccessful.Broadcast(true, Token);
			}
			else
			{
				This->OnRegisterSuccessful.Broadcast(false, std::string());
			}
		}
	});
}

void UUserServiceSubsystem::ReportLoginFailure()
{
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UUserServiceSubsystem>(this)]() {
		if (UUserServiceSubsystem* This = WeakThis.Get())
		{
			This->OnLoginSuccessful.Broadcast(false, std::string());
		}
	});
}

void UUserServiceSubsystem::ReportRegisterFailure()
{
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UUserServiceSubsystem>(this)]() {
		if (UUserServiceSubsystem* This = WeakThis.Get())
		{
			This->OnRegisterSuccessful.Broadcast(false, std::string());
		}
	});
}
