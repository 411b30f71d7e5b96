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

#include <algorithm>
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
	// FindIndex's second step, for a caller that has just had FindLastElement miss: the hash's bucket.
	int32 FindInBuckets(const FTroupeInstanceRenderDesc& Desc) const;
	// The element the last lookup found or added when it equals Desc, else INDEX_NONE: FindIndex's first step.
	int32 FindLast(const FTroupeInstanceRenderDesc& Desc) const { return FindLastElement(Desc) != nullptr ? LastFound : INDEX_NONE; }
	// The same, giving the element, or null (a found element's index is GetLastFoundIndex()). Inline for instance
	// creation: a description equal to the last snapshot is matched without reading the stored element.
	const FTroupeInstanceRenderDescFinal* FindLastElement(const FTroupeInstanceRenderDesc& Desc) const
	{
		if (LastElement != nullptr && Desc.AnimCollection == LastCollection &&
			SameBytes(reinterpret_cast<const uint8*>(&Desc) + ScalarsBegin, LastScalars.data()) && SameMeshes(Desc))
		{
			return LastElement;
		}
		return FindLastCompared(Desc);
	}
	int32 GetLastFoundIndex() const { return LastFound; }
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
	// The element the last lookup found or added: instances are mostly made in runs of one look, and checking it
	// first skips the hash and the bucket walk.
	mutable int32 LastFound = INDEX_NONE;
	// A snapshot of the identity of a description last found equal to the LastFound element: its collection, the
	// bytes from NumCustomDataFloat up to MeshDefIndices (every identity member but the collection and the meshes)
	// and each mesh's pointer, screen-size scale bits and override materials. A description with the same
	// snapshot has the same settings, so it equals the element too; any other (an edit, or only other padding or
	// float bits) takes the member-by-member compare, which takes a new snapshot. LastElement points at the
	// element while the snapshot holds, else is null: cleared whenever LastFound changes or elements may move.
	// Stored elements never change their identity, so the snapshot cannot go stale while LastElement is set.
	static constexpr size_t ScalarsBegin = offsetof(FTroupeInstanceRenderDesc, NumCustomDataFloat);
	static constexpr size_t ScalarsEnd = offsetof(FTroupeInstanceRenderDesc, MeshDefIndices);
	struct FMeshSnapshot
	{
		USkeletalMesh* Mesh = nullptr;
		uint32 LODScreenSizeScaleBits = 0;
		uint32 NumOverrideMaterials = 0;
	};
	mutable const FTroupeInstanceRenderDescFinal* LastElement = nullptr;
	mutable UTroupeAnimCollection* LastCollection = nullptr;
	mutable std::array<uint8, ScalarsEnd - ScalarsBegin> LastScalars{};
	mutable std::vector<FMeshSnapshot> LastMeshes;
	// Every mesh's override materials one after another.
	mutable std::vector<UMaterialInterface*> LastOverrideMaterials;

	// The out-of-line rest of FindLastElement: the full compare with the LastFound element and a new snapshot.
	const FTroupeInstanceRenderDescFinal* FindLastCompared(const FTroupeInstanceRenderDesc& Desc) const;
	// Desc, found equal to Element (the LastFound element), becomes the snapshot.
	void TakeSnapshot(const FTroupeInstanceRenderDesc& Desc, const FTroupeInstanceRenderDescFinal& Element) const;
	void ForgetSnapshot() const { LastElement = nullptr; }

	// LastScalars.size() bytes at A and B are the same: a block of known size compared eight bytes at a time, the
	// last eight overlapping the one before when the size is not a multiple of eight. Unrolled and inline, as a call
	// to memcmp costs more than the compare.
	static bool SameBytes(const uint8* A, const uint8* B)
	{
		constexpr size_t Size = ScalarsEnd - ScalarsBegin;
		static_assert(Size >= 8);
		const auto Word = [](const uint8* Bytes, size_t Offset) {
			uint64 Value;
			std::memcpy(&Value, Bytes + Offset, 8);
			return Value;
		};
		uint64 Differ = Word(A, Size - 8) ^ Word(B, Size - 8);
#pragma GCC unroll 16
		for (size_t Offset = 0; Offset + 8 <= Size; Offset += 8)
		{
			Differ |= Word(A, Offset) ^ Word(B, Offset);
		}
		return Differ == 0;
	}
	// Desc's meshes are the snapshot's, bit for bit.
	bool SameMeshes(const FTroupeInstanceRenderDesc& Desc) const
	{
		if (Desc.Meshes.size() != LastMeshes.size())
		{
			return false;
		}
		const UMaterialInterface* const* Materials = LastOverrideMaterials.data();
		for (size_t Index = 0; Index < LastMeshes.size(); ++Index)
		{
			const FTroupeMeshRenderDesc& Mesh = Desc.Meshes[Index];
			const FMeshSnapshot& Snapshot = LastMeshes[Index];
			if (Mesh.Mesh != Snapshot.Mesh || std::bit_cast<uint32>(Mesh.LODScreenSizeScale) != Snapshot.LODScreenSizeScaleBits ||
				Mesh.OverrideMaterials.size() != Snapshot.NumOverrideMaterials ||
				!std::equal(Mesh.OverrideMaterials.begin(), Mesh.OverrideMaterials.end(), Materials))
			{
				return false;
			}
			Materials += Snapshot.NumOverrideMaterials;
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
