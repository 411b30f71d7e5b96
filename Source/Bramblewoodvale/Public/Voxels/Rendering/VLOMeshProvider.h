// Maps voxel types to the static meshes that voxels flagged as separately drawn (VLO) are instanced with. The
// content places it with its configured meshes and a default; chunks ask it on every rebuild. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include <map>

class UStaticMesh;

class AVLOMeshProvider : public AActor
{
	GENERATED_CLASS(AVLOMeshProvider, AActor)

public:
	AVLOMeshProvider();

	std::map<uint8, UStaticMesh*> VLOMeshMappings;
	UStaticMesh* DefaultVLOMesh = nullptr;

	// Types 12-255 take the default mesh (or lose their entry without one); 0-11 keep what was configured.
	virtual void BeginPlay() override;

	UStaticMesh* GetVLOMesh(uint8 VoxelType) const;
	bool HasVLOMesh(uint8 VoxelType) const;
	// A null mesh removes the entry.
	void SetVLOMesh(uint8 VoxelType, UStaticMesh* Mesh);
	void RemoveVLOMesh(uint8 VoxelType);
};
