#include "TroupeRenderParams.h"

#include "TroupeAnimCollection.h"

#include <cmath>
#include <cstring>

IMPLEMENT_CLASS(UTroupeRenderParams);

namespace
{
// The 32-bit finaliser of MurmurHash3.
uint32 FinalMix32(uint32 Hash)
{
	Hash ^= Hash >> 16;
	Hash *= 0x85ebca6bu;
	Hash ^= Hash >> 13;
	Hash *= 0xc2b2ae35u;
	Hash ^= Hash >> 16;
	return Hash;
}

uint32 PointerHash(const void* Pointer)
{
	return FinalMix32(static_cast<uint32>(reinterpret_cast<UPTRINT>(Pointer) >> 4));
}

bool SameFloat(float A, float B)
{
	return A == B || (std::isnan(A) && std::isnan(B));
}
} // namespace

uint32 FTroupeInstanceRenderDesc::GetIdentityBits() const
{
	const uint32 Channels =
		(LightingChannels.bChannel0 ? 1u : 0u) | (LightingChannels.bChannel1 ? 2u : 0u) | (LightingChannels.bChannel2 ? 4u : 0u);
	const uint32 RenderFlags = (bRenderInMainPass ? 1u : 0u) | (bRenderInDepthPass ? 2u : 0u) | (bReceivesDecals ? 4u : 0u) |
		(bUseAsOccluder ? 8u : 0u) | (bCastDynamicShadow ? 16u : 0u) | (bRenderCustomDepth ? 32u : 0u);
	return (Channels << 8) | (RenderFlags << 2) | (bPerInstanceLocalBounds ? 1u : 0u) | (bNegativeDeterminant ? 2u : 0u);
}

bool FTroupeInstanceRenderDesc::IdentityEquals(const FTroupeInstanceRenderDesc& Other) const
{
	if (AnimCollection != Other.AnimCollection || NumCustomDataFloat != Other.NumCustomDataFloat ||
		!SameFloat(MinDrawDistance.Default, Other.MinDrawDistance.Default) ||
		!SameFloat(MaxDrawDistance.Default, Other.MaxDrawDistance.Default) || !SameFloat(LODScale.Default, Other.LODScale.Default) ||
		CustomDepthStencilWriteMask != Other.CustomDepthStencilWriteMask || CustomDepthStencilValue != Other.CustomDepthStencilValue ||
		!SameFloat(BoundsScale, Other.BoundsScale) || Seed != Other.Seed || GetIdentityBits() != Other.GetIdentityBits() ||
		std::memcmp(LODDistances, Other.LODDistances, sizeof(LODDistances)) != 0 || Meshes.size() != Other.Meshes.size())
	{
		return false;
	}
	for (size_t Index = 0; Index < Meshes.size(); ++Index)
	{
		const FTroupeMeshRenderDesc& A = Meshes[Index];
		const FTroupeMeshRenderDesc& B = Other.Meshes[Index];
		if (A.Mesh != B.Mesh || A.OverrideMaterials != B.OverrideMaterials || !SameFloat(A.LODScreenSizeScale, B.LODScreenSizeScale))
		{
			return false;
		}
	}
	return true;
}

uint32 GetTypeHash(const FTroupeInstanceRenderDesc& Desc)
{
	return PointerHash(Desc.AnimCollection) ^ Desc.GetIdentityBits() ^ Desc.Seed ^ static_cast<uint32>(Desc.NumCustomDataFloat);
}

FTroupeInstanceRenderDescFinal::FTroupeInstanceRenderDescFinal(const FTroupeInstanceRenderDesc& Desc)
	: FTroupeInstanceRenderDesc(Desc), CollectionRef(Desc.AnimCollection)
{
}

UTroupeAnimCollection* FTroupeInstanceRenderDescFinal::GetCollection() const
{
	return CollectionRef.Get();
}

int32 FTroupeRenderDescSet::FindIndex(const FTroupeInstanceRenderDesc& Desc) const
{
	const auto [First, Last] = Buckets.equal_range(GetTypeHash(Desc));
	for (auto It = First; It != Last; ++It)
	{
		if (Elements[It->second].IdentityEquals(Desc))
		{
			return It->second;
		}
	}
	return INDEX_NONE;
}

int32 FTroupeRenderDescSet::Add(const FTroupeInstanceRenderDesc& Desc)
{
	const int32 Index = Elements.Emplace(Desc);
	Buckets.emplace(GetTypeHash(Desc), Index);
	return Index;
}

void FTroupeRenderDescSet::RemoveAt(int32 Index)
{
	if (!Elements.IsValidIndex(Index))
	{
		return;
	}
	const auto [First, Last] = Buckets.equal_range(GetTypeHash(Elements[Index]));
	for (auto It = First; It != Last; ++It)
	{
		if (It->second == Index)
		{
			Buckets.erase(It);
			break;
		}
	}
	Elements.RemoveAt(Index);
}

void FTroupeRenderDescSet::Empty()
{
	Elements.Empty();
	Buckets.clear();
}

void UTroupeRenderParams::AddAllMeshes()
{
	if (Data.AnimCollection == nullptr)
	{
		return;
	}
	for (const FTroupeMeshDef& MeshDef : Data.AnimCollection->Meshes)
	{
		if (MeshDef.Mesh == nullptr)
		{
			continue;
		}
		bool bListed = false;
		for (const FTroupeMeshRenderDesc& Entry : Data.Meshes)
		{
			bListed = bListed || Entry.Mesh == MeshDef.Mesh;
		}
		if (!bListed)
		{
			FTroupeMeshRenderDesc Entry;
			Entry.Mesh = MeshDef.Mesh;
			Data.Meshes.push_back(Entry);
			Data.MeshDefIndices.clear();
		}
	}
}
