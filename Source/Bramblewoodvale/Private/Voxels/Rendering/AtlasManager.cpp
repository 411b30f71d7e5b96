/*
 * Looks up atlas textures by ID in AtlasMap, giving nullptr for an unknown ID, and passes requests
 * for an atlas to the OnRequestAtlas callback when one is set.
 */
#include "Voxels/Rendering/AtlasManager.h"

IMPLEMENT_CLASS(AAtlasManager);

AAtlasManager::AAtlasManager()
{
	PrimaryActorTick.bCanEverTick = false;
}

bool AAtlasManager::DoesAtlasExist(int64 AtlasID) const
{
	return AtlasMap.contains(AtlasID);
}

UTexture* AAtlasManager::GetAtlas(int64 AtlasID) const
{
	const auto Found = AtlasMap.find(AtlasID);
	return Found == AtlasMap.end() ? nullptr : Found->second;
}

void AAtlasManager::RequestAtlas(int64 AtlasID)
{
	if (OnRequestAtlas)
	{
		OnRequestAtlas(*this, AtlasID);
	}
}
