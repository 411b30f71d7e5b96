// Signs the player in: --email with --password or --password-env VAR; --register registers first,
// --register-if-needed registers only when the login names an unknown e-mail address. The session's game token is
// set from OnLoginSuccessful's token as soon as it arrives, before any frame can be sent.
#include "ClientStep.h"

#include "Engine/GameInstance.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/QueryMessageParser.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/User/UserServiceSubsystem.h"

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
// Shared with the delegate bindings, which outlive the step.
struct FSignInState
{
	std::optional<bool> LoginResult;
	std::optional<bool> RegisterResult;
	// Texts of the GraphQL answers that arrived, newest last.
	std::vector<std::string> Answers;
};

class FSignInStep final : public FClientStep
{
public:
	std::string GetName() const override { return "signIn"; }
	double GetTimeoutSeconds() const override { return 60.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Email = Context.Flags->GetString("email");
		if (const std::optional<std::string> Variable = Context.Flags->Get("password-env"))
		{
			const char* Value = std::getenv(Variable->c_str());
			Password = Value != nullptr ? Value : "";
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
		Parser = UGameInstance::GetSubsystem<UQueryMessageParser>(Context.GameInstance);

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
		// Native code may listen here: the error codes tell an unknown account from a wrong password.
		GraphQL->OnGraphQLResponse.BindLambda([Shared](bool, const std::string& Text) { Shared->Answers.push_back(Text); });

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
				Context.Error = "registration was refused";
				return EClientStepStatus::Failed;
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
			if (!bRegisterIfNeeded || bTriedRegister)
			{
				Context.Error = "login was refused";
				return EClientStepStatus::Failed;
			}
			Phase = EPhase::ReadingLoginFailure;
			FramesWaited = 0;
		}
		if (Phase == EPhase::ReadingLoginFailure)
		{
			// The failure's answer text follows the login delegate on the game thread.
			if (State->Answers.size() <= AnswersBeforeLogin && ++FramesWaited < 120)
			{
				return EClientStepStatus::Running;
			}
			if (!LastLoginFailedForUnknownEmail())
			{
				Context.Error = "login was refused";
				return EClientStepStatus::Failed;
			}
			StartRegister();
		}
		return EClientStepStatus::Running;
	}

private:
	enum class EPhase : uint8
	{
		LoggingIn,
		ReadingLoginFailure,
		Registering,
	};

	void StartLogin()
	{
		Phase = EPhase::LoggingIn;
		State->LoginResult.reset();
		AnswersBeforeLogin = State->Answers.size();
		Users->Login(Email, Password);
	}

	void StartRegister()
	{
		Phase = EPhase::Registering;
		bTriedRegister = true;
		State->RegisterResult.reset();
		Users->Register(Email, Password);
	}

	bool LastLoginFailedForUnknownEmail() const
	{
		if (Parser == nullptr || State->Answers.size() <= AnswersBeforeLogin)
		{
			return false;
		}
		std::shared_ptr<FJsonObject> Answer;
		Parser->ParseResponse(State->Answers.back(), Answer);
		for (int32 Code : Parser->GetErrorCodes(Answer))
		{
			if (Code == static_cast<int32>(EErrorCode::EMAIL_NOT_FOUND))
			{
				return true;
			}
		}
		return false;
	}

	std::shared_ptr<FSignInState> State = std::make_shared<FSignInState>();
	std::string Email;
	std::string Password;
	bool bRegisterFirst = false;
	bool bRegisterIfNeeded = false;
	bool bTriedRegister = false;
	EPhase Phase = EPhase::LoggingIn;
	size_t AnswersBeforeLogin = 0;
	int32 FramesWaited = 0;
	UUserServiceSubsystem* Users = nullptr;
	UGameSessionSubsystem* Session = nullptr;
	UQueryMessageParser* Parser = nullptr;
};
} // namespace

REGISTER_CLIENT_STEP(FSignInStep, 100)
