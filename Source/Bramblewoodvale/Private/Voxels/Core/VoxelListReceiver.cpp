/*
 * Finds the first game instance subsystem that implements IVoxelListReceiver, or null without an
 * instance or match.
 */
#include "Voxels/Core/VoxelListReceiver.h"

#include "Engine/GameInstance.h"

UObject* IVoxelListReceiver::FindIn(const UGameInstance* GameInstance)
{
	if (!GameInstance)
	{
		return nullptr;
	}
	for (USubsystem* Subsystem : GameInstance->GetAllSubsystems())
	{
		if (dynamic_cast<IVoxelListReceiver*>(Subsystem))
		{
			return Subsystem;
		}
	}
	return nullptr;
}
