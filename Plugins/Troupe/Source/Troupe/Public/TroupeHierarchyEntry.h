// One node of ATroupeWorld's attachment table: a child instance follows its parent instance at a relative transform,
// optionally at one of the parent's bones or sockets. Links are instance indices resolved through the store's
// HierarchyIndex. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Transform3f.h"

class USkeletalMeshSocket;

struct FTroupeHierarchyEntry
{
	// The child's transform relative to its attach point.
	FTransform3f RelativeTransform = FTransform3f::Identity;
	int32 Instance = INDEX_NONE;
	// Instance index of the parent; INDEX_NONE for a root.
	int32 Parent = INDEX_NONE;
	// Children run from the most recent attach to the oldest.
	int32 FirstChild = INDEX_NONE;
	int32 NextSibling = INDEX_NONE;
	// Attach bone in the reference skeleton of the parent's collection; INDEX_NONE for the parent's root.
	int32 BoneIndex = INDEX_NONE;
	const USkeletalMeshSocket* Socket = nullptr;
};
