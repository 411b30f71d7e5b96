// Keeps the world positions of the players a circular minimap shows, tells the minimap widget about joins,
// leaves and moves, and maps a player's position to a point on the minimap around the owning player. Placed by
// the content; game thread only.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Misc/StringUtils.h"

#include <string>
#include <unordered_map>

class UUserWidget;

class AMinimapManager : public AActor
{
	GENERATED_CLASS(AMinimapManager, AActor)

public:
	// Where a player off the minimap (too far, unknown, or a minimap without a radius) is placed.
	static constexpr double OffMapCoordinate = -10000.0;

	AMinimapManager();

	float WorldRadius = 128.0f;
	FVector2D MinimapSize = FVector2D(200.0, 200.0);
	std::unordered_map<std::string, FVector, FCaseInsensitiveHash, FCaseInsensitiveEqual> PlayerLocations;
	UUserWidget* MinimapWidget = nullptr;

	void AddPlayerToMinimap(const std::string& PlayerUUID, const FVector& ActorLocation);
	void RemovePlayerFromMinimap(const std::string& PlayerUUID);
	void UpdatePlayerLocation(const std::string& UUID, const FVector& Location);
	// World +X is up on the minimap, +Y to the right, the owning player at the centre; off the disc of radius
	// MinimapSize.X / 2: (OffMapCoordinate, OffMapCoordinate).
	FVector2D GetPlayerMinimapPosition2D(const std::string& PlayerUUID, const FVector& OwningPlayerLocation) const;
	void SetMinimapWidgetReference(UUserWidget* InMinimapWidget) { MinimapWidget = InMinimapWidget; }
};
