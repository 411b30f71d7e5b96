// Ties a Troupe instance to a skeletal mesh component whose evaluated pose the instance shows (its dynamic pose):
// one entry per tied instance in ATroupeWorld's DynamicPosTiedMap. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

class USkeletalMeshComponent;

struct FTroupeFrag_DynPoseTie
{
	// Weak: a component destroyed by its owner reads back as null and the entry is skipped.
	TWeakObjectPtr<USkeletalMeshComponent> SKMeshComponent;
	// Given by the binder, handed back on unbinding.
	int32 UserData = 0;
	// Staging slot of the collection's upload reserved for this frame.
	int32 UploadSlot = INDEX_NONE;
	// Copy the component's world transform to the instance every frame.
	bool bCopyTransform = false;
};
