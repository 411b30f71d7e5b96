// Signs the player in: --email with --password or --password-env VAR; --register registers first,
// --register-if-needed registers only when the login names an unknown e-mail address. The session's game token is
// set from OnLoginSuccessful's token as soon as it arrives, before any frame can be sent.
//
// A failure ends the step at once with one line saying what failed and where: the server's refusal with its code
// and message (and what to do about an unknown or an existing account), a server that could not be reached (with
// the HTTP client's reason: refused connection, TLS verification, timeout), an HTTP error status, an answer that
// is not JSON, or an answer that lacks a field.
// Summary: registered (true when this session registered the account, false when it only logged in), userId;
// on a refusal serverCode and serverCodeName.
#include "ClientStep.h"
#include "Content/HttpFailureWatcher.h"

#include "Engine/GameInstance.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"
#include "Serialization/JsonSerializer.h"

#include <chrono>
#include <cstdlib>

REGISTER_CLIENT_FLAG(Email, "email", EClientFlagValue::String, "ADDRESS", "the account's e-mail address")
REGISTER_CLIENT_FLAG(Password, "password", EClientFlagValue::String, "TEXT",
	"the account's password (visible to other users of the machine: prefer --password-env)")
REGISTER_CLIENT_FLAG(PasswordEnv, "password-env", EClientFlagValue::String, "VAR", "read the password from environment variable VAR")
REGISTER_CLIENT_FLAG(Register, "register", EClientFlagValue::Switch, "", "register the account first, then log in")
REGISTER_CLIENT_FLAG(RegisterIfNeeded, "register-if-needed", EClientFlagValue::Switch, "",
	"register the account when the login names an unknown e-mail address")

namespace
{
// How long a failed sign-in waits for the GraphQL client's own report of the request, which follows the
// service's delegate on the game thread.
constexpr double FailureReportWaitSeconds = 2.0;
constexpr size_t MaxQuotedAnswer = 120;

// Shared with the delegate bindings, which outlive the step.
struct FSignInState
{
	std::optional<bool> LoginResult;
	std::optional<bool> RegisterResult;
	// The GraphQL client's report of every request (success flag, answer or failure text), newest last.
	std::vector<std::pair<bool, std::string>> Reports;
};

std::string Quote(const std::string& Text)
{
	std::string Shown = Text.substr(0, MaxQuotedAnswer);
	for (char& C : Shown)
	{
		if (C == '\n' || C == '\r' || C == '\t')
		{
			C = ' ';
		}
	}
	return "'" + Shown + (Text.size() > MaxQuotedAnswer ? "...'" : "'");
}

// The message of a JSON error body ({"errors":[{"message"}]} or {"error": "..."}), else the body quoted.
std::string ReadErrorBody(const std::string& Body)
{
	std::shared_ptr<FJsonObject> Object;
	if (FJsonSerializer::Deserialize(std::string_view(Body), Object) && Object)
	{
		std::string Message;
		const FJsonArray* Errors = nullptr;
		if (Object->TryGetArrayField("errors", Errors) && Errors != nullptr && !Errors->empty())
		{
			const std::shared_ptr<FJsonObject>* First = nullptr;
			if ((*Errors)[0] && (*Errors)[0]->TryGetObject(First) && First != nullptr && *First &&
				(*First)->TryGetStringField("message", Message))
			{
				return Message;
			}
		}
		if (Object->TryGetStringField("error", Message))
		{
			return Message;
		}
	}
	return Quote(Body);
}

class FSignInStep final : public FClientStep
{
public:
	std::string GetName() const override { return "signIn"; }
	double GetTimeoutSeconds() const override { return 60.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		const char* What = Phase == EPhase::Registering ? "the register answer" : "the login answer";
		return std::string(What) + " from the GraphQL server at " + Endpoint;
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Email = Context.Flags->GetString("email");
		if (const std::optional<std::string> Variable = Context.Flags->Get("password-env"))
		{
			const char* Value = std::getenv(Variable->c_str());
			if (Value == nullptr)
			{
				Context.Error = "--password-env names " + *Variable + ", which is not set in the environment";
				return EClientStepStatus::Failed;
			}
			Password = Value;
			if (Password.empty())
			{
				Context.Error = "--password-env names " + *Variable + ", which is empty";
				return EClientStepStatus::Failed;
			}
		}
		else
		{
			Password = Context.Flags->GetString("password");
		}
		bRegisterFirst = Context.Flags->GetBool("register");
		bRegisterIfNeeded = Context.Flags->GetBool("register-if-needed");
		if (Email.empty() || Password.empty())
		{
			Context.Error = "no e-mail address or password given (--email, --password or --password-env)";
			return EClientStepStatus::Failed;
		}

		Users = UGameInstance::GetSubsystem<UUserServiceSubsystem>(Context.GameInstance);
		Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(Context.GameInstance);
		UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(Context.GameInstance);
		if (Users == nullptr || Session == nullptr || GraphQL == nullptr)
		{
			Context.Error = "the user service, the session or the GraphQL client is missing";
			return EClientStepStatus::Failed;
		}
		Endpoint = GraphQL->GetCurrentEndpoint();

		const std::shared_ptr<FSignInState> Shared = State;
		TWeakObjectPtr<UGameSessionSubsystem> WeakSession(Session);
		Users->OnLoginSuccessful.AddLambda([Shared, WeakSession](bool bSuccess, const std::string& Token) {
			if (bSuccess)
			{
				if (UGameSessionSubsystem* Target = WeakSession.Get())
				{
					Target->SetGameToken(Token);
				}
			}
			Shared->LoginResult = bSuccess;
		});
		Users->OnRegisterSuccessful.AddLambda([Shared](bool bSuccess, const std::string&) { Shared->RegisterResult = bSuccess; });
		GraphQL->OnGraphQLResponse.BindLambda(
			[Shared](bool bSuccess, const std::string& Text) { Shared->Reports.emplace_back(bSuccess, Text); });

		Context.Figures->SetBoolField("registered", false);
		if (bRegisterFirst)
		{
			StartRegister();
		}
		else
		{
			StartLogin();
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		if (Phase == EPhase::Registering && State->RegisterResult.has_value())
		{
			if (!*State->RegisterResult)
			{
				return BeginFailure(ESignInQuery::Register);
			}
			Context.Figures->SetBoolField("registered", true);
			StartLogin();
			return EClientStepStatus::Running;
		}
		if (Phase == EPhase::LoggingIn && State->LoginResult.has_value())
		{
			if (*State->LoginResult)
			{
				Context.Figures->SetNumberField("userId", Session->GetUserID());
				return EClientStepStatus::Succeeded;
			}
			const FSignInFailure& Failure = Users->GetLastFailure(ESignInQuery::Login);
			if (bRegisterIfNeeded && !bTriedRegister && Failure.Kind == FSignInFailure::EKind::Refused &&
				Failure.CodeName == "EMAIL_NOT_FOUND")
			{
				StartRegister();
				return EClientStepStatus::Running;
			}
			return BeginFailure(ESignInQuery::Login);
		}
		if (Phase == EPhase::ReadingFailure)
		{
			const bool bReported = State->Reports.size() > ReportsBeforeRequest;
			const double Waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - FailedAt).count();
			if (!bReported && Waited < FailureReportWaitSeconds)
			{
				return EClientStepStatus::Running;
			}
			Context.Error = DescribeFailure(Context);
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

private:
	enum class EPhase : uint8
	{
		LoggingIn,
		Registering,
		ReadingFailure,
	};

	void StartLogin()
	{
		Phase = EPhase::LoggingIn;
		State->LoginResult.reset();
		ReportsBeforeRequest = State->Reports.size();
		Users->Login(Email, Password);
	}

	void StartRegister()
	{
		Phase = EPhase::Registering;
		bTriedRegister = true;
		State->RegisterResult.reset();
		ReportsBeforeRequest = State->Reports.size();
		Users->Register(Email, Password);
	}

	// The GraphQL client's report of the failed request follows the delegate; a refusal needs no more.
	EClientStepStatus BeginFailure(ESignInQuery Query)
	{
		FailedQuery = Query;
		Phase = EPhase::ReadingFailure;
		FailedAt = std::chrono::steady_clock::now();
		return EClientStepStatus::Running;
	}

	std::string DescribeFailure(FClientStepContext& Context) const
	{
		const bool bLogin = FailedQuery == ESignInQuery::Login;
		const std::string What = bLogin ? "login" : "registration";
		const FSignInFailure& Failure = Users->GetLastFailure(FailedQuery);
		switch (Failure.Kind)
		{
		case FSignInFailure::EKind::Refused:
		{
			Context.Figures->SetNumberField("serverCode", Failure.Code);
			Context.Figures->SetStringField("serverCodeName", Failure.CodeName);
			std::string Line = What + " refused: " + (Failure.CodeName.empty() ? "code " + std::to_string(Failure.Code) : Failure.CodeName);
			if (!Failure.Message.empty())
			{
				Line += " (" + Failure.Message + ")";
			}
			if (bLogin && Failure.CodeName == "EMAIL_NOT_FOUND")
			{
				Line += "; no account has this e-mail address: create it with --register (or --register-if-needed)";
			}
			else if (!bLogin && Failure.CodeName == "EMAIL_ALREADY_EXISTS")
			{
				Line += "; the account exists: sign in without --register";
			}
			return Line;
		}
		case FSignInFailure::EKind::Incomplete:
		case FSignInFailure::EKind::NotApplied: return What + " failed: " + Failure.Message + " (GraphQL server at " + Endpoint + ")";
		case FSignInFailure::EKind::NoAnswer:
		case FSignInFailure::EKind::None: break;
		}
		if (State->Reports.size() <= ReportsBeforeRequest)
		{
			return What + " failed: no answer from the GraphQL server at " + Endpoint;
		}
		const auto& [bSuccess, Text] = State->Reports[ReportsBeforeRequest];
		if (bSuccess)
		{
			// A 2xx answer that reached no handler: its body is not the JSON object the query answers with.
			return What + " failed: the GraphQL server at " + Endpoint + " answered with something that is not JSON: " + Quote(Text);
		}
		if (Text == UGraphQLService::MakeErrorText("Failed to process HTTP request"))
		{
			const std::optional<std::string> Reason = HttpFailures.GetLastReason(Endpoint);
			return What + " failed: could not reach the GraphQL server at " + Endpoint + ": " +
				Reason.value_or(std::string("no answer (refused connection, TLS failure or timeout)"));
		}
		return What + " failed: the GraphQL server at " + Endpoint + " answered with an HTTP error: " + ReadErrorBody(Text);
	}

	std::shared_ptr<FSignInState> State = std::make_shared<FSignInState>();
	FHttpFailureWatcher HttpFailures;
	std::string Email;
	std::string Password;
	std::string Endpoint;
	bool bRegisterFirst = false;
	bool bRegisterIfNeeded = false;
	bool bTriedRegister = false;
	EPhase Phase = EPhase::LoggingIn;
	ESignInQuery FailedQuery = ESignInQuery::Login;
	size_t ReportsBeforeRequest = 0;
	std::chrono::steady_clock::time_point FailedAt;
	UUserServiceSubsystem* Users = nullptr;
	UGameSessionSubsystem* Session = nullptr;
};
} // namespace

REGISTER_CLIENT_STEP(FSignInStep, 100)
