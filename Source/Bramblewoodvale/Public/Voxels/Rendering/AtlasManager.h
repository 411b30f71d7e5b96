// Keeps the texture atlases that voxels with an atlas override are drawn with. The content places it, loads an
// atlas when RequestAtlas is raised, adds it to AtlasMap and broadcasts OnAtlasLoaded; chunks rebuild then.
// Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include <functional>
#include <unordered_map>

class UTexture;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnAtlasLoaded, UTexture*, Atlas);

class AAtlasManager : public AActor
{
	GENERATED_CLASS(AAtlasManager, AActor)

public:
	AAtlasManager();

	FOnAtlasLoaded OnAtlasLoaded;
	std::unordered_map<int64, UTexture*> AtlasMap;

	bool DoesAtlasExist(int64 AtlasID) const;
	UTexture* GetAtlas(int64 AtlasID) const;
	// An event of the content: raised for every atlas section whose atlas is absent, on every rebuild.
	void RequestAtlas(int64 AtlasID);

	// What the content does on RequestAtlas (the event's implementation); unbound: nothing.
	std::function<void(AAtlasManager& Manager, int64 AtlasID)> OnRequestAtlas;
};
