// Interface of the level actors that switch a game object (pressure plates, checkpoint gates): they name their
// target, send activations for it through the game-objects manager and pass received ones on. Game thread.
#pragma once

#include "GameObjects/GameObjectTypes.h"
#include "UObject/Interface.h"

class AGameObjectBase;
class IActivatable;

class UActivatable : public UInterface
{
	GENERATED_UINTERFACE_BODY(UActivatable, IActivatable)
};

class IActivatable
{
	GENERATED_IINTERFACE_BODY(UActivatable, IActivatable)

public:
	virtual AGameObjectBase* GetAssociatedObject_Implementation() const { return nullptr; }
	virtual void RequestActivationWithState_Implementation(const FGameObjectState& NewState) {}
	virtual void RequestActivation_Implementation() {}
	virtual void ActivateEvent_Implementation(const FGameObjectState& NewState) {}
	INTERFACE_EXECUTE(GetAssociatedObject)
	INTERFACE_EXECUTE(RequestActivationWithState)
	INTERFACE_EXECUTE(RequestActivation)
	INTERFACE_EXECUTE(ActivateEvent)
};
