// Interface of actors that belong to a fixed place of the global world (game objects, activators, the ball, the
// remote-actor manager): they report the location they had in the global frame, and the origin rebaser puts them
// at its local position after every origin shift or teleport. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Interface.h"

class IOriginRebasable;

class UOriginRebasable : public UInterface
{
	GENERATED_UINTERFACE_BODY(UOriginRebasable, IOriginRebasable)
};

class IOriginRebasable
{
	GENERATED_IINTERFACE_BODY(UOriginRebasable, IOriginRebasable)

public:
	virtual FVector GetActorOriginalLocation_Implementation() const { return FVector(0.0, 0.0, 0.0); }
	INTERFACE_EXECUTE(GetActorOriginalLocation)
};
