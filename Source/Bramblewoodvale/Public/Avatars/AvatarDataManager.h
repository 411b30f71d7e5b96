// The avatar screen's way to the server: creates, lists and renames the player's avatars and stores their colours
// through the four avatar queries of the GraphQL client, which hands the answers back here (SetAvatarDataManager).
// Each outcome is raised as an event of UAvatarNotificationInterface on the registered widget, on the game thread.
// Requests on the game thread; the answer handlers run on the GraphQL client's answer tasks.
#pragma once

#include "Avatars/ColorSlotsSaveData.h"
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "GameFramework/Actor.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UGraphQLService;

struct FAvatarMetadata
{
	uint8 Version = 0;
	int64 ID = 0;
	std::string AvatarName;
	FColorSlotsSaveData PublicState;
};

class AAvatarDataManager : public AActor
{
	GENERATED_CLASS(AAvatarDataManager, AActor)

public:
	AAvatarDataManager();

	void CreateAvatar(const std::string& AvatarName);
	void FetchAvatars();
	void UpdateAvatarName(int64 AvatarID, const std::string& NewName);
	void UpdateAvatarState(int64 AvatarID, const FColorSlotsSaveData& NewPublicState);
	// Any object; events reach it only while it lives and implements UAvatarNotificationInterface.
	void SetAvatarCreatorWidget(UObject* InAvatarCreatorWidget);

	// Answer handlers (any thread); Response may be null.
	void HandleCreateAvatarResponse(const std::shared_ptr<FJsonObject>& Response);
	void HandleMyAvatarsResponse(const std::shared_ptr<FJsonObject>& Response);
	void HandleUpdateAvatarResponse(const std::shared_ptr<FJsonObject>& Response);
	void HandleUpdateAvatarStateResponse(const std::shared_ptr<FJsonObject>& Response);

	// The rules of the four answers, as pure functions.
	static bool EvaluateCreateAvatar(const std::shared_ptr<FJsonObject>& Response);
	static bool EvaluateMyAvatars(const std::shared_ptr<FJsonObject>& Response, std::vector<FAvatarMetadata>& OutAvatars);
	static bool EvaluateUpdateAvatar(const std::shared_ptr<FJsonObject>& Response);
	static bool EvaluateUpdateAvatarState(const std::shared_ptr<FJsonObject>& Response);

	// The list of the last successful myAvatars answer, kept so the content can read the ids and colours it
	// reported as fetched; any thread.
	std::vector<FAvatarMetadata> GetFetchedAvatars() const;

	void BeginPlay() override;

private:
	UGraphQLService* FindGraphQLService();
	enum class EEvent : uint8
	{
		Created,
		NameUpdated,
		Fetched,
		StateUpdated,
	};
	void Raise(EEvent Event, bool bSuccess);

	TWeakObjectPtr<UGraphQLService> GraphQLService;
	// Written on the game thread, read by the answer handlers.
	mutable std::mutex Lock;
	TWeakObjectPtr<UObject> AvatarCreatorWidget; // guarded by Lock
	std::vector<FAvatarMetadata> FetchedAvatars; // guarded by Lock
};
