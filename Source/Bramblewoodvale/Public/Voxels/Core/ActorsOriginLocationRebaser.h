// Moves every actor that implements UOriginRebasable to the local position of its global location whenever the
// voxel world broadcasts OnOriginRebased. The content places it and hands it the world subsystem; it collects
// its actors once, when it begins play. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include <vector>

class UVoxelWorldSubsystem;

class AActorsOriginLocationRebaser : public AActor
{
	GENERATED_CLASS(AActorsOriginLocationRebaser, AActor)

public:
	AActorsOriginLocationRebaser();

	// Not used by the rebaser.
	FVector OriginalLocation = FVector(0.0, 0.0, 0.0);
	UVoxelWorldSubsystem* VoxelWorldController = nullptr;
	std::vector<AActor*> ActorsToRebase;

	virtual void BeginPlay() override;

	void SetVoxelWorldController(UVoxelWorldSubsystem* WorldController);
	void RebaseActorLocations();
};
