// Interface of the content's mini-game zones: told when a ball hit a player or an activator. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Interface.h"

class AActor;
class IHitResponseInterface;

class UHitResponseInterface : public UInterface
{
	GENERATED_UINTERFACE_BODY(UHitResponseInterface, IHitResponseInterface)
};

class IHitResponseInterface
{
	GENERATED_IINTERFACE_BODY(UHitResponseInterface, IHitResponseInterface)

public:
	virtual void HandlePlayerHit_Implementation(AActor* HitActor, FVector Velocity) {}
	INTERFACE_EXECUTE(HandlePlayerHit)
};
