// Base of the game's and the plugin's data assets (query databases, render params, animation collections):
// plain objects loaded from Content/ through LoadObject. Game thread, like every asset.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class UDataAsset : public UObject
{
	GENERATED_CLASS(UDataAsset, UObject)

public:
	UDataAsset();
};

// A data asset with a primary-asset identity, the base the game's data assets derive from; nothing here uses that
// identity.
class UPrimaryDataAsset : public UDataAsset
{
	GENERATED_CLASS(UPrimaryDataAsset, UDataAsset)

public:
	UPrimaryDataAsset();
};
