// The content's avatar screen as far as the avatar manager sees it: it implements the notification interface and
// records every event it was told, in order, for the avatars step to read. Game thread.
#pragma once

#include "Avatars/AvatarNotificationInterface.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <string>
#include <utility>
#include <vector>

class UAvatarScreen : public UObject, public IAvatarNotificationInterface
{
	GENERATED_CLASS(UAvatarScreen, UObject)

public:
	// Event name ("created", "nameUpdated", "fetched", "stateUpdated") and its success flag.
	std::vector<std::pair<std::string, bool>> Events;

	void OnAvatarCreated_Implementation(bool bSuccess) override { Events.emplace_back("created", bSuccess); }
	void OnAvatarNameUpdated_Implementation(bool bSuccess) override { Events.emplace_back("nameUpdated", bSuccess); }
	void OnAvatarsFetched_Implementation(bool bSuccess) override { Events.emplace_back("fetched", bSuccess); }
	void OnAvatarStateUpdated_Implementation(bool bSuccess) override { Events.emplace_back("stateUpdated", bSuccess); }
};
