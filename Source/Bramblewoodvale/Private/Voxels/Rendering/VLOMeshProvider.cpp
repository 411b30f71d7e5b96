/*
 * Maps voxel types to the static meshes drawn for them; BeginPlay sets types 12 to 255 from
 * DefaultVLOMesh, and setting a null mesh removes the type's entry.
 */
#include "Voxels/Rendering/VLOMeshProvider.h"

IMPLEMENT_CLASS(AVLOMeshProvider);

AVLOMeshProvider::AVLOMeshProvider()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AVLOMeshProvider::BeginPlay()
{
	Super::BeginPlay();
	// The counter is wider than uint8, which would wrap from 255 to 0 and loop forever. Types
	// below 12 keep their mappings.
	for (int32 Type = 12; Type <= 255; ++Type)
	{
		if (DefaultVLOMesh)
		{
			VLOMeshMappings[static_cast<uint8>(Type)] = DefaultVLOMesh;
		}
		else
		{
			VLOMeshMappings.erase(static_cast<uint8>(Type));
		}
	}
}

UStaticMesh* AVLOMeshProvider::GetVLOMesh(uint8 VoxelType) const
{
	const auto Found = VLOMeshMappings.find(VoxelType);
	return Found == VLOMeshMappings.end() ? nullptr : Found->second;
}

bool AVLOMeshProvider::HasVLOMesh(uint8 VoxelType) const
{
	// A mapping whose mesh failed to load draws nothing: such a type stays a cube.
	return GetVLOMesh(VoxelType) != nullptr;
}

void AVLOMeshProvider::SetVLOMesh(uint8 VoxelType, UStaticMesh* Mesh)
{
	if (!Mesh)
	{
		RemoveVLOMesh(VoxelType);
		return;
	}
	VLOMeshMappings[VoxelType] = Mesh;
}

void AVLOMeshProvider::RemoveVLOMesh(uint8 VoxelType)
{
	VLOMeshMappings.erase(VoxelType);
}
