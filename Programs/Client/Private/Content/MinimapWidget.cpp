/*
 * Keeps announced ids in order; a repeated id is stored again, and removal drops all its copies.
 */
#include "Content/MinimapWidget.h"

#include <algorithm>

IMPLEMENT_CLASS(UClientMinimapWidget);

void UClientMinimapWidget::AddPlayerToMinimapWidget_Implementation(const std::string& UUID)
{
	Players.push_back(UUID);
}

void UClientMinimapWidget::RemovePlayerFromMinimapWidget_Implementation(const std::string& UUID)
{
	std::erase(Players, UUID);
}
