// Signs a player in and registers accounts: sends the login or register query through the GraphQL client, reads
// the answer on the client's answer task, and on the game thread writes the session ids, sets the bearer token,
// asks for a relay server (after a login) and tells the content. Login/Register/PostSubsystemInit on the game
// thread; the two handlers on the GraphQL answer task.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Dom/JsonObject.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <memory>
#include <optional>
#include <string>

class UGameSessionSubsystem;
class UGraphQLService;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnLoginSuccessful, bool, bSuccess, const std::string&, GameToken);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnRegisterSuccessful, bool, bSuccess, const std::string&, Message);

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
	void SendCredentials(bool bRegister, const std::string& Email, const std::string& Password);
	void ReportLoginFailure();
	void ReportRegisterFailure();

	// Written only by PostSubsystemInit (game thread); read by the game-thread apply steps.
	TWeakObjectPtr<UGraphQLService> GraphQlService;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
};
