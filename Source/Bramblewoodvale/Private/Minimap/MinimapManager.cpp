/*
 * Keeps the last known location of each tracked player and converts it to a point on a round
 * minimap. Adding, removing and updating tell the widget only when they found something to change,
 * and the widget can then ask for positions relative to the owning player.
 */
#include "Minimap/MinimapManager.h"

#include "Blueprint/UserWidget.h"
#include "Minimap/MinimapWidgetInterface.h"

#include <cmath>

IMPLEMENT_CLASS(AMinimapManager);
IMPLEMENT_INTERFACE(UMinimapWidgetInterface);

AMinimapManager::AMinimapManager()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AMinimapManager::AddPlayerToMinimap(const std::string& PlayerUUID, const FVector& ActorLocation)
{
	// A player already on the map keeps the stored location; only UpdatePlayerLocation changes it.
	if (!PlayerLocations.emplace(PlayerUUID, ActorLocation).second)
	{
		return;
	}
	IMinimapWidgetInterface::Execute_AddPlayerToMinimapWidget(MinimapWidget, PlayerUUID);
}

void AMinimapManager::RemovePlayerFromMinimap(const std::string& PlayerUUID)
{
	if (PlayerLocations.erase(PlayerUUID) == 0)
	{
		return;
	}
	IMinimapWidgetInterface::Execute_RemovePlayerFromMinimapWidget(MinimapWidget, PlayerUUID);
}

void AMinimapManager::UpdatePlayerLocation(const std::string& UUID, const FVector& Location)
{
	const auto It = PlayerLocations.find(UUID);
	if (It == PlayerLocations.end())
	{
		return;
	}
	It->second = Location;
	IMinimapWidgetInterface::Execute_UpdatePlayerLocationOnMinimapWidget(MinimapWidget);
}

FVector2D AMinimapManager::GetPlayerMinimapPosition2D(const std::string& PlayerUUID, const FVector& OwningPlayerLocation) const
{
	const FVector2D OffMap(OffMapCoordinate, OffMapCoordinate);
	const auto It = PlayerLocations.find(PlayerUUID);
	// Without a positive radius every distance would divide by zero or mirror the map.
	if (It == PlayerLocations.end() || !(WorldRadius > 0.0f))
	{
		return OffMap;
	}
	const FVector& P = It->second;
	const double W = MinimapSize.X;
	const double H = MinimapSize.Y;
	const float R = static_cast<float>(W * 0.5);
	// Map units per world unit: a map 200 wide with a world radius of 1000 gives 100 / 1000 = 0.1.
	const float S = R / WorldRadius;
	// World Y runs right and world X runs up, so X is subtracted because map Y grows downwards. At
	// that scale on a 200 by 200 map, a player 500 further along X and 200 along Y lands at (120,
	// 50).
	const double Dx = (P.Y - OwningPlayerLocation.Y) * S;
	const double Y = H * 0.5 - (P.X - OwningPlayerLocation.X) * S;
	const double Dy = Y - H * 0.5;
	// The edge is a circle, so a player in a corner of the square is off the map. NaN needs its
	// own test because it would pass the distance comparison.
	if (!std::isfinite(Dx) || !std::isfinite(Y) || Dx * Dx + Dy * Dy > static_cast<double>(R) * R)
	{
		return OffMap;
	}
	return FVector2D(W * 0.5 + Dx, Y);
}
