// The game's two-phase wiring interface: after every subsystem exists, the client calls PostSubsystemInit on
// each subsystem that implements it, and each fetches the siblings it needs there. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class ISubsystemInitializable;

class USubsystemInitializable : public UInterface
{
	GENERATED_UINTERFACE_BODY(USubsystemInitializable, ISubsystemInitializable)
};

class ISubsystemInitializable
{
	GENERATED_IINTERFACE_BODY(USubsystemInitializable, ISubsystemInitializable)

public:
	virtual void PostSubsystemInit() = 0;
	INTERFACE_EXECUTE_NATIVE(PostSubsystemInit)
};
