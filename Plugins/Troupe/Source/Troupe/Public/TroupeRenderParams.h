// How Troupe instances are drawn: a render description names the baked animation collection, the meshes an instance
// may show and the primitive settings of its draws; UTroupeRenderParams is the data asset content writes them in.
// ATroupeWorld keeps one shared copy per distinct description (equality and hash below decide what is distinct).
// Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Engine/DataAsset.h"
#include "Engine/EngineTypes.h"
#include "PerPlatformProperties.h"
#include "TroupeCluster.h"
#include "UObject/WeakObjectPtr.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class UMaterialInterface;
class USkeletalMesh;
class UTroupeAnimCollection;

struct FTroupeMeshRenderDesc
{
	// Lets callers attach the mesh by name; empty (or "None") is no name.
	std::string Name;
	// Meshes of one group are alternatives for a random pick.
	std::string GroupName;
	USkeletalMesh* Mesh = nullptr;
	// Entry k, when not null, replaces the mesh's material k.
	std::vector<UMaterialInterface*> OverrideMaterials;
	float LODScreenSizeScale = 1.0f;
	// In a new instance's mesh list.
	bool bAttachByDefault = false;
};

struct FTroupeInstanceRenderDesc
{
	static constexpr int32 NumLODDistances = 7;
	// Mesh indices are stored in bytes and 255 ends a list, so only this many meshes can be attached.
	static constexpr int32 MaxUsableMeshes = 255;

	UTroupeAnimCollection* AnimCollection = nullptr;
	std::vector<FTroupeMeshRenderDesc> Meshes;
	// Mirrored instances move to a variant of the description (not part of the identity).
	uint8 bMayHaveNegativeDeterminant : 1 = false;
	int32 NumCustomDataFloat = 0;
	uint8 bPerInstanceLocalBounds : 1 = false;
	// Set on the variant that draws mirrored instances.
	uint8 bNegativeDeterminant : 1 = false;
	FPerPlatformFloat MinDrawDistance = FPerPlatformFloat(0.0f);
	// 0: no cull distance.
	FPerPlatformFloat MaxDrawDistance = FPerPlatformFloat(0.0f);
	FPerPlatformFloat LODScale = FPerPlatformFloat(1.0f);
	uint8 bRenderInMainPass : 1 = true;
	uint8 bRenderInDepthPass : 1 = true;
	uint8 bReceivesDecals : 1 = true;
	uint8 bUseAsOccluder : 1 = true;
	uint8 bCastDynamicShadow : 1 = true;
	uint8 bRenderCustomDepth : 1 = false;
	ERendererStencilMask CustomDepthStencilWriteMask = ERendererStencilMask::ERSM_Default;
	int32 CustomDepthStencilValue = 0;
	FLightingChannels LightingChannels;
	float BoundsScale = 1.0f;
	// Only separates otherwise equal descriptions (their instances get separate clusters).
	uint32 Seed = 0;
	// Distance at which each further LOD starts.
	float LODDistances[NumLODDistances] = {1000.0f, 3000.0f, 8000.0f, 14000.0f, 20000.0f, 40000.0f, 80000.0f};
	// For each mesh, the index of the same skeletal mesh in the collection's mesh list, or -1; filled when the
	// description is stored in a world.
	std::vector<int32> MeshDefIndices;

	// Lighting channels << 8 | render flags << 2 | bNegativeDeterminant << 1 | bPerInstanceLocalBounds.
	uint32 GetIdentityBits() const
	{
		const uint32 Channels =
			(LightingChannels.bChannel0 ? 1u : 0u) | (LightingChannels.bChannel1 ? 2u : 0u) | (LightingChannels.bChannel2 ? 4u : 0u);
		const uint32 RenderFlags = (bRenderInMainPass ? 1u : 0u) | (bRenderInDepthPass ? 2u : 0u) | (bReceivesDecals ? 4u : 0u) |
			(bUseAsOccluder ? 8u : 0u) | (bCastDynamicShadow ? 16u : 0u) | (bRenderCustomDepth ? 32u : 0u);
		return (Channels << 8) | (RenderFlags << 2) | (bPerInstanceLocalBounds ? 1u : 0u) | (bNegativeDeterminant ? 2u : 0u);
	}
	// Members that take part in the identity; NaN equals NaN so a NaN setting cannot create endless copies.
	bool IdentityEquals(const FTroupeInstanceRenderDesc& Other) const;
};

uint32 GetTypeHash(const FTroupeInstanceRenderDesc& Desc);

// A description as a world stores it, with its clusters.
struct FTroupeInstanceRenderDescFinal : FTroupeInstanceRenderDesc
{
	FTroupeInstanceRenderDescFinal() = default;
	explicit FTroupeInstanceRenderDescFinal(const FTroupeInstanceRenderDesc& Desc);

	// The collection while it exists, else null. AnimCollection stays as the description's identity, but content
	// may destroy a collection while descriptions name it, so the world reads it through this.
	UTroupeAnimCollection* GetCollection() const;
	TWeakObjectPtr<UTroupeAnimCollection> CollectionRef;

	FTroupeClusterSet Clusters;
	// The attached-submesh list (with its end markers, one whole list of the storing world) that new instances of
	// this description start with; made when the description is stored, whose meshes never change after.
	std::vector<uint8> DefaultSubmeshes;
	// Frames counted while the description has no cluster.
	uint32 IdleFrames = 0;
};

// The world's descriptions: an element's index is stable while it exists and reused after it is removed.
class FTroupeRenderDescSet
{
public:
	// Index of the element equal to Desc, INDEX_NONE when none.
	int32 FindIndex(const FTroupeInstanceRenderDesc& Desc) const;
	// The element the last lookup found or added when it equals Desc, else INDEX_NONE: FindIndex's first step,
	// inline for instance creation.
	int32 FindLast(const FTroupeInstanceRenderDesc& Desc) const
	{
		if (!Elements.IsValidIndex(LastFound))
		{
			return INDEX_NONE;
		}
		const FTroupeInstanceRenderDescFinal& Last = Elements[LastFound];
		const uint8* Scalars = reinterpret_cast<const uint8*>(&Desc) + ScalarsBegin;
		if (bLastScalarsValid && Desc.AnimCollection == Last.AnimCollection &&
			std::memcmp(Scalars, LastScalars.data(), LastScalars.size()) == 0 && SameMeshBits(Desc, Last))
		{
			return LastFound;
		}
		if (!Last.IdentityEquals(Desc))
		{
			return INDEX_NONE;
		}
		std::memcpy(LastScalars.data(), Scalars, LastScalars.size());
		bLastScalarsValid = true;
		return LastFound;
	}
	int32 Add(const FTroupeInstanceRenderDesc& Desc);
	void RemoveAt(int32 Index);
	void Empty();

	int32 Num() const { return Elements.Num(); }
	int32 GetMaxIndex() const { return Elements.GetMaxIndex(); }
	bool IsValidIndex(int32 Index) const { return Elements.IsValidIndex(Index); }
	FTroupeInstanceRenderDescFinal& operator[](int32 Index) { return Elements[Index]; }
	const FTroupeInstanceRenderDescFinal& operator[](int32 Index) const { return Elements[Index]; }
	FTroupeInstanceRenderDescFinal* Find(int32 Index) { return Elements.Find(Index); }
	const FTroupeInstanceRenderDescFinal* Find(int32 Index) const { return Elements.Find(Index); }
	template <typename VisitorType>
	void ForEach(VisitorType&& Visitor)
	{
		Elements.ForEach(std::forward<VisitorType>(Visitor));
	}

private:
	TSparseArray<FTroupeInstanceRenderDescFinal> Elements;
	std::unordered_multimap<uint32, int32> Buckets; // hash -> element index
	// The element the last lookup found or added: instances are mostly made in runs of one look, and comparing
	// with it first skips the hash and the bucket walk. Checked like any other candidate, so it is never trusted
	// stale.
	mutable int32 LastFound = INDEX_NONE;
	// The bytes from NumCustomDataFloat up to MeshDefIndices (every identity member but the collection and the
	// meshes) of a description last found equal to the LastFound element. The same bytes again are the same
	// settings, so an unchanged asset is matched by one block compare; any other bytes (an edit, or only other
	// padding) take the member-by-member compare. Belongs to LastFound: reset whenever that changes.
	static constexpr size_t ScalarsBegin = offsetof(FTroupeInstanceRenderDesc, NumCustomDataFloat);
	static constexpr size_t ScalarsEnd = offsetof(FTroupeInstanceRenderDesc, MeshDefIndices);
	mutable std::array<uint8, ScalarsEnd - ScalarsBegin> LastScalars{};
	mutable bool bLastScalarsValid = false;

	// Same meshes, with each mesh's float the same bits (a sufficient test; the full compare decides otherwise).
	static bool SameMeshBits(const FTroupeInstanceRenderDesc& A, const FTroupeInstanceRenderDesc& B)
	{
		if (A.Meshes.size() != B.Meshes.size())
		{
			return false;
		}
		for (size_t Index = 0; Index < A.Meshes.size(); ++Index)
		{
			const FTroupeMeshRenderDesc& X = A.Meshes[Index];
			const FTroupeMeshRenderDesc& Y = B.Meshes[Index];
			if (X.Mesh != Y.Mesh || std::bit_cast<uint32>(X.LODScreenSizeScale) != std::bit_cast<uint32>(Y.LODScreenSizeScale) ||
				X.OverrideMaterials != Y.OverrideMaterials)
			{
				return false;
			}
		}
		return true;
	}
};
static_assert(std::is_standard_layout_v<FTroupeInstanceRenderDesc>, "the set compares a block of members by offset");

class UTroupeRenderParams : public UDataAsset
{
	GENERATED_CLASS(UTroupeRenderParams, UDataAsset)

public:
	FTroupeInstanceRenderDesc Data;

	// Appends a default mesh entry for every mesh of the collection not listed yet.
	void AddAllMeshes();
	// The asset editor's "add selected" command; there is no selection outside the editor.
	void AddSelectedMeshes() {}
};
