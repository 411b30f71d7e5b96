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

class UMaterialInterface;
class UPhysicsAsset;
class USkeleton;
class USkeletalMeshSocket;

// One material slot of a mesh: sections name slots by index.
struct FSkeletalMaterial
{
	UMaterialInterface* MaterialInterface = nullptr;
	std::string MaterialSlotName;
};

// Per-LOD settings: the screen size from which the LOD is drawn, and which slot each render section uses
// (INDEX_NONE or a missing entry: the section's own material index).
struct FSkeletalMeshLODInfo
{
	float ScreenSize = 1.0f;
	std::vector<int32> LODMaterialMap;
};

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

	// Material slots, in slot order.
	std::vector<FSkeletalMaterial>& GetMaterials() { return Materials; }
	const std::vector<FSkeletalMaterial>& GetMaterials() const { return Materials; }
	// One entry per LOD of the render data (fewer entries: the missing LODs use defaults).
	std::vector<FSkeletalMeshLODInfo>& GetLODInfoArray() { return LODInfo; }
	const std::vector<FSkeletalMeshLODInfo>& GetLODInfoArray() const { return LODInfo; }
	// Null past the array.
	const FSkeletalMeshLODInfo* GetLODInfo(int32 LODIndex) const
	{
		return LODIndex >= 0 && static_cast<size_t>(LODIndex) < LODInfo.size() ? &LODInfo[static_cast<size_t>(LODIndex)] : nullptr;
	}
	int32 GetLODNum() const { return RenderData ? static_cast<int32>(RenderData->LODRenderData.size()) : 0; }
	// The first LOD that may be drawn.
	int32 GetMinLodIdx(bool bForceLowestLODIdx = false) const { return MinLod; }
	void SetMinLodIdx(int32 InMinLod) { MinLod = InMinLod < 0 ? 0 : InMinLod; }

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
	std::vector<FSkeletalMaterial> Materials;
	std::vector<FSkeletalMeshLODInfo> LODInfo;
	int32 MinLod = 0;
};
