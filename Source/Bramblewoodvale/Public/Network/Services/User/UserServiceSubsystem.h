// Signs a player in and registers accounts: sends the login or register query through the GraphQL client, reads
// the answer on the client's answer task, and on the game thread writes the session ids, sets the bearer token,
// asks for a relay server (after a login) and tells the content; GetLastFailure says why a sign-in failed (the
// server's code and message, or that no answer came). Login/Register/PostSubsystemInit/GetLastFailure on the game
// thread; the two handlers on the GraphQL answer task. After Deinitialize an answer still on its way is dropped:
// nothing is applied and the content hears nothing more.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Dom/JsonObject.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class UGameSessionSubsystem;
class UGraphQLService;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnLoginSuccessful, bool, bSuccess, const std::string&, GameToken);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnRegisterSuccessful, bool, bSuccess, const std::string&, Message);

// Which of the two sign-in queries an answer or a failure belongs to.
enum class ESignInQuery : uint8
{
	Login,
	Register,
};

// Why the last login or registration failed, for the content to tell the player what to do.
struct FSignInFailure
{
	enum class EKind : uint8
	{
		// No failure since the last success (or none yet).
		None,
		// The server refused: its error code, code name and message.
		Refused,
		// No readable answer reached the service: the server could not be reached, answered with an HTTP status
		// outside 200 to 299, or sent a body that is not JSON. The GraphQL client's OnGraphQLResponse has the text.
		NoAnswer,
		// An answer without a field the sign-in needs; Message names the first one missing.
		Incomplete,
		// A sound answer that could not be applied (no game session, or a token that cannot travel in a header).
		NotApplied,
	};
	EKind Kind = EKind::None;
	int32 Code = -1;
	std::string CodeName;
	std::string Message;
};

class UUserServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UUserServiceSubsystem, UGameInstanceSubsystem)

public:
	FOnLoginSuccessful OnLoginSuccessful;
	FOnRegisterSuccessful OnRegisterSuccessful;

	void Login(const std::string Email, const std::string Password);
	void Register(const std::string Email, const std::string Password);
	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;

	void HandleLoginResponse(const std::shared_ptr<FJsonObject>& Response);
	void HandleRegisterResponse(const std::shared_ptr<FJsonObject>& Response);

	// Game thread. Written just before the delegate broadcasts false, cleared before it broadcasts true.
	const FSignInFailure& GetLastFailure(ESignInQuery Query) const;

	// What a successful login or register answer holds; a registration carries no game-token id.
	struct FSignInAnswer
	{
		std::string Token;
		std::optional<int64> GameTokenID;
		int64 UserID = 0;
	};
	// The answer's fields, or why it is no successful answer (Refused, NoAnswer for a null answer, Incomplete).
	static std::variant<FSignInAnswer, FSignInFailure> ReadSignInAnswer(ESignInQuery Query, const std::shared_ptr<FJsonObject>& Response);

	struct FLoginAnswer
	{
		std::string Token;
		int64 GameTokenID = 0;
		int64 UserID = 0;
	};
	struct FRegisterAnswer
	{
		std::string Token;
		int64 UserID = 0;
	};
	// The fields a successful answer must hold; nullopt for any answer that is not one.
	static std::optional<FLoginAnswer> ReadLoginAnswer(const std::shared_ptr<FJsonObject>& Response);
	static std::optional<FRegisterAnswer> ReadRegisterAnswer(const std::shared_ptr<FJsonObject>& Response);

private:
	void SendCredentials(ESignInQuery Query, const std::string& Email, const std::string& Password);
	// Both answers take one road: read on the answer task, applied and told on the game thread.
	void HandleSignInResponse(ESignInQuery Query, const std::shared_ptr<FJsonObject>& Response);
	void ReportFailure(ESignInQuery Query, FSignInFailure Failure);
	void Broadcast(ESignInQuery Query, bool bSuccess, const std::string& Token);

	// Written only by PostSubsystemInit (game thread); read by the game-thread apply steps.
	TWeakObjectPtr<UGraphQLService> GraphQlService;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	// Game thread only.
	FSignInFailure LastFailures[2];
	// Set by Deinitialize (game thread), read by the answer tasks and the game-thread steps queued before it.
	std::atomic<bool> bDeinitialized{false};
};
