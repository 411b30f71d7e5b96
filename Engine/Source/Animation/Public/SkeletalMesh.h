// A skinned mesh asset: its own bone hierarchy (which may order or subset the skeleton's bones), the skeleton it
// animates with, its bounds, render data per LOD, an optional physics asset and its sockets. Built on the game
// thread, read from any thread afterwards.
#pragma once

#include "CoreMinimal.h"
#include "Math/Box.h"
#include "ReferenceSkeleton.h"
#include "SkeletalMeshRenderData.h"
#include "SkeletalMeshSocketList.h"
#include "UObject/Object.h"

#include <memory>
#include <string>
#include <vector>

class UPhysicsAsset;
class USkeleton;
class USkeletalMeshSocket;

class USkeletalMesh : public UObject
{
	GENERATED_CLASS(USkeletalMesh, UObject)

public:
	USkeleton* GetSkeleton() const { return Skeleton; }
	void SetSkeleton(USkeleton* InSkeleton) { Skeleton = InSkeleton; }

	const FReferenceSkeleton& GetRefSkeleton() const { return RefSkeleton; }
	FReferenceSkeleton& GetMutableRefSkeleton() { return RefSkeleton; }

	// The mesh's box in its own space (reference pose).
	const FBox& GetBounds() const { return Bounds; }
	void SetBounds(const FBox& InBounds) { Bounds = InBounds; }

	FSkeletalMeshRenderData* GetResourceForRendering() const { return RenderData.get(); }
	// Makes empty render data when there is none.
	FSkeletalMeshRenderData& GetOrCreateRenderData();

	UPhysicsAsset* GetPhysicsAsset() const { return PhysicsAsset; }
	void SetPhysicsAsset(UPhysicsAsset* InPhysicsAsset) { PhysicsAsset = InPhysicsAsset; }

	// Sockets owned by this mesh (made with it as outer).
	USkeletalMeshSocket* AddSocket(const std::string& SocketName, const std::string& BoneName, const FTransform& Relative);
	const std::vector<USkeletalMeshSocket*>& GetMeshOnlySocketList() const { return Sockets.Get(); }
	// The mesh's own socket of that name, else the skeleton's; null when neither has one.
	USkeletalMeshSocket* FindSocket(const std::string& SocketName) const;

private:
	USkeleton* Skeleton = nullptr;
	FReferenceSkeleton RefSkeleton;
	FBox Bounds;
	std::unique_ptr<FSkeletalMeshRenderData> RenderData;
	UPhysicsAsset* PhysicsAsset = nullptr;
	FSkeletalMeshSocketList Sockets;
};
