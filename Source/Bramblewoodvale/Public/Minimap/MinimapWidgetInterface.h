// Interface of the content's minimap widget: told when a player joins, leaves or moves on the minimap.
// Game thread.
#pragma once

#include "UObject/Interface.h"

#include <string>

class IMinimapWidgetInterface;

class UMinimapWidgetInterface : public UInterface
{
	GENERATED_UINTERFACE_BODY(UMinimapWidgetInterface, IMinimapWidgetInterface)
};

class IMinimapWidgetInterface
{
	GENERATED_IINTERFACE_BODY(UMinimapWidgetInterface, IMinimapWidgetInterface)

public:
	virtual void AddPlayerToMinimapWidget_Implementation(const std::string& UUID) {}
	virtual void RemovePlayerFromMinimapWidget_Implementation(const std::string& UUID) {}
	virtual void UpdatePlayerLocationOnMinimapWidget_Implementation() {}
	INTERFACE_EXECUTE(AddPlayerToMinimapWidget)
	INTERFACE_EXECUTE(RemovePlayerFromMinimapWidget)
	INTERFACE_EXECUTE(UpdatePlayerLocationOnMinimapWidget)
};
