// What the game's content does for other players and avatars, in code: places the remote actor manager, the Troupe
// instance manager (with the generated crowd character as its appearance and animations) and the avatar manager,
// sets their references and the owner id from the session, hands them to the actor service and the GraphQL
// client, and places a few wandering characters whose updates it starts. One instance per process; game thread.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <string>

class AAvatarDataManager;
class ANPC_Manager;
class ATroupeInstanceManager;
class UAvatarScreen;
class UGameInstance;
class UWorld;

class FPlayersContent
{
public:
	static constexpr int32 NumWanderers = 3;

	static FPlayersContent& Get();

	// Idempotent: a second call keeps what the first placed. False with OutError when a service is missing.
	bool Wire(UGameInstance* GameInstance, UWorld* World, std::string& OutError);
	// Places NumWanderers wandering characters around Centre (local frame) and starts announcing them.
	void PlaceWanderers(const FVector& Centre);

	ANPC_Manager* GetNPCManager() const;
	ATroupeInstanceManager* GetInstanceManager() const;
	AAvatarDataManager* GetAvatarManager() const;
	UAvatarScreen* GetAvatarScreen() const;

private:
	TWeakObjectPtr<ANPC_Manager> NPCManager;
	TWeakObjectPtr<ATroupeInstanceManager> InstanceManager;
	TWeakObjectPtr<AAvatarDataManager> AvatarManager;
	TWeakObjectPtr<UAvatarScreen> AvatarScreen;
	bool bWanderersPlaced = false;
};
