// The content's minimap widget stand-in: remembers which players the minimap manager announced, for the HUD
// overlay to draw a dot per player. Created by the game-objects content; game thread only.
#pragma once

#include "Blueprint/UserWidget.h"
#include "Minimap/MinimapWidgetInterface.h"

#include <string>
#include <vector>

class UClientMinimapWidget : public UUserWidget, public IMinimapWidgetInterface
{
	GENERATED_CLASS(UClientMinimapWidget, UUserWidget)

public:
	virtual void AddPlayerToMinimapWidget_Implementation(const std::string& UUID) override;
	virtual void RemovePlayerFromMinimapWidget_Implementation(const std::string& UUID) override;
	virtual void UpdatePlayerLocationOnMinimapWidget_Implementation() override { ++Updates; }

	const std::vector<std::string>& GetPlayers() const { return Players; }
	int64 GetNumUpdates() const { return Updates; }

private:
	std::vector<std::string> Players;
	int64 Updates = 0;
};
