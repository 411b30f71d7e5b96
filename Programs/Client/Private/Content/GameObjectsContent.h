// What the game's content does for the game objects, in code: places a small course near the spawn point (two
// pressure plates opening a door and switching a light, a rotating rod, two checkpoint gates with their
// activators), the game-objects manager, the minimap with its widget and the performance metrics; reacts to a
// player stepping on a plate; throws balls; and announces this player to the others with its place. Game thread.
//
// The course stands at fixed places of the global world (the voxel world's origin offset is taken off), so every
// client builds the same level and its activators get the same ids.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "GameObjects/GameObjectTypes.h"

#include <optional>
#include <string>
#include <vector>

class ABall;
class AGameObjectsManager;
class AGO_Checkpoint;
class AGO_Door;
class AGO_Light;
class AGO_RotatingRod;
class AMinimapManager;
class APawn;
class APerformanceMetrics;
class APressurePlate;
class UClientMinimapWidget;
class UGameInstance;
class UGameObjectsServiceSubsystem;
class UMaterialInstanceDynamic;
class UVoxelWorldSubsystem;
class UWorld;

class FGameObjectsContent
{
public:
	// Ball events named "peer:<player key>" carry a player's place (no fixed event name, so they spawn nothing).
	// The key is the player id cut to what fits the 32-byte name field after the prefix.
	static constexpr const char* PeerEventPrefix = "peer:";
	static std::string PeerKey(const std::string& PlayerId);
	static constexpr const char* BallEventName = "BALL_THROW";
	// Global places of the course (chunk (0, 0, 0) holds the spawn point at (800, 800)).
	static constexpr double PlateX = 1400.0;
	static constexpr double DoorPlateY = 500.0;
	static constexpr double LightPlateY = 800.0;

	static FGameObjectsContent& Get();

	// Once per session, when the chunks around the course have loaded. False with OutError when the world or the
	// game-objects service is missing.
	bool PlaceCourse(UGameInstance* GameInstance, UWorld* World, APawn* Player, UVoxelWorldSubsystem* Voxels, std::string& OutError);
	bool IsPlaced() const { return Manager.IsValid(); }

	// Top of the highest solid voxel at a global column (loaded chunks only; nullopt over air or unloaded chunks).
	std::optional<double> GroundHeightAt(double GlobalX, double GlobalY) const;
	FVector ToLocal(const FVector& Global) const;
	FVector ToGlobal(const FVector& Local) const;

	// Where a player stands to step on both plates, global.
	FVector PlateStandPlace() const;
	// Throws a ball through the relay (it lands on open ground away from the course); false when not sent.
	bool ThrowBall();
	// Sends this player's id and place to the others; every client adds each id it hears of to its minimap.
	bool AnnouncePlayer();
	// Feeds the minimap with the local player's place.
	void Tick();

	AGameObjectsManager* GetManager() const { return Manager.Get(); }
	UGameObjectsServiceSubsystem* GetService() const { return Service.Get(); }
	AGO_Door* GetDoor() const { return Door.Get(); }
	AGO_Light* GetLight() const { return Light.Get(); }
	AMinimapManager* GetMinimap() const { return Minimap.Get(); }
	APerformanceMetrics* GetMetrics() const { return Metrics.Get(); }
	APawn* GetPlayer() const { return Player.Get(); }
	const std::string& GetPlayerId() const { return PlayerId; }
	// Player keys heard of through "peer:" events, this player's own echo included.
	const std::vector<std::string>& GetPeersHeard() const { return PeersHeard; }
	int64 GetPlateActivationRequests() const { return PlateActivationRequests; }

private:
	void OnBallEvent(const std::string& EventName, const FBallState& State);

	TWeakObjectPtr<UWorld> World;
	TWeakObjectPtr<APawn> Player;
	TWeakObjectPtr<UVoxelWorldSubsystem> Voxels;
	TWeakObjectPtr<UGameObjectsServiceSubsystem> Service;
	TWeakObjectPtr<AGameObjectsManager> Manager;
	TWeakObjectPtr<AGO_Door> Door;
	TWeakObjectPtr<AGO_Light> Light;
	TWeakObjectPtr<AGO_RotatingRod> Rod;
	TWeakObjectPtr<AMinimapManager> Minimap;
	TWeakObjectPtr<APerformanceMetrics> Metrics;
	UClientMinimapWidget* MinimapWidget = nullptr;
	UMaterialInstanceDynamic* LampMaterial = nullptr;
	std::string PlayerId;
	std::vector<std::string> PeersHeard;
	int64 PlateActivationRequests = 0;
};
