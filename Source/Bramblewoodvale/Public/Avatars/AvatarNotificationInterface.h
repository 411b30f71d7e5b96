// What the avatar screen of the content implements to hear how its requests ended: one event per avatar query,
// each with the success flag. AAvatarDataManager raises them on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Interface.h"

class IAvatarNotificationInterface;

class UAvatarNotificationInterface : public UInterface
{
	GENERATED_UINTERFACE_BODY(UAvatarNotificationInterface, IAvatarNotificationInterface)
};

class IAvatarNotificationInterface
{
	GENERATED_IINTERFACE_BODY(UAvatarNotificationInterface, IAvatarNotificationInterface)

public:
	virtual void OnAvatarCreated_Implementation(bool bSuccess) {}
	virtual void OnAvatarNameUpdated_Implementation(bool bSuccess) {}
	virtual void OnAvatarsFetched_Implementation(bool bSuccess) {}
	virtual void OnAvatarStateUpdated_Implementation(bool bSuccess) {}
	INTERFACE_EXECUTE(OnAvatarCreated)
	INTERFACE_EXECUTE(OnAvatarNameUpdated)
	INTERFACE_EXECUTE(OnAvatarsFetched)
	INTERFACE_EXECUTE(OnAvatarStateUpdated)
};
