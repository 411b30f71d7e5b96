/*
 * Stores one copy of each distinct render description and finds it again quickly when instances
 * are created. A lookup tries the element found last and then the hash buckets. A hit is
 * remembered both by index and as a snapshot of the description that was asked for. The hash only
 * narrows the search, and IdentityEquals decides. The snapshot also holds a pointer to the stored
 * element, so it is dropped when elements may have moved or when that element is removed.
 */
#include "TroupeRenderParams.h"

#include "TroupeAnimCollection.h"

#include <bit>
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
	// The shift drops the low four address bits, which are zero for 16-byte aligned objects and
	// would tell nothing apart. The cast then keeps 32 bits for the mix to spread.
	return FinalMix32(static_cast<uint32>(reinterpret_cast<UPTRINT>(Pointer) >> 4));
}

// Without branches: lookups compare a whole description per created instance.
bool SameFloat(float A, float B)
{
	// Two NaNs fail the first test and pass the second, while 0 and -0 already pass the first.
	return (A == B) | (std::isnan(A) & std::isnan(B));
}
} // namespace

bool FTroupeInstanceRenderDesc::IdentityEquals(const FTroupeInstanceRenderDesc& Other) const
{
	// Every scalar is compared and the results combined without short-circuits: one branch instead of twenty.
	// Floats are first compared by their bits (equal bits are equal settings, NaN included); only a description
	// that differs there takes the compare that also equates 0 with -0 and any NaN with any other.
	const auto Bits = [](float Value) { return std::bit_cast<uint32>(Value); };
	bool bSame = AnimCollection == Other.AnimCollection;
	bSame &= NumCustomDataFloat == Other.NumCustomDataFloat;
	bSame &= CustomDepthStencilWriteMask == Other.CustomDepthStencilWriteMask;
	bSame &= CustomDepthStencilValue == Other.CustomDepthStencilValue;
	bSame &= Seed == Other.Seed;
	// Lighting channels, render flags, local bounds and the mirrored variant: the bits the hash mixes in too.
	bSame &= GetIdentityBits() == Other.GetIdentityBits();
	// Equal sizes are settled here because the loop further down indexes both mesh lists with one
	// counter.
	bSame &= Meshes.size() == Other.Meshes.size();
	// LODDistances are compared by raw bytes alone, with no tolerant second pass like the one for
	// the floats below.
	if (!bSame || std::memcmp(LODDistances, Other.LODDistances, sizeof(LODDistances)) != 0)
	{
		return false;
	}
	const bool bSameFloatBits = (Bits(MinDrawDistance.Default) == Bits(Other.MinDrawDistance.Default)) &
		(Bits(MaxDrawDistance.Default) == Bits(Other.MaxDrawDistance.Default)) & (Bits(LODScale.Default) == Bits(Other.LODScale.Default)) &
		(Bits(BoundsScale) == Bits(Other.BoundsScale));
	if (!bSameFloatBits &&
		!(SameFloat(MinDrawDistance.Default, Other.MinDrawDistance.Default) &
			SameFloat(MaxDrawDistance.Default, Other.MaxDrawDistance.Default) & SameFloat(LODScale.Default, Other.LODScale.Default) &
			SameFloat(BoundsScale, Other.BoundsScale)))
	{
		return false;
	}
	// Meshes are compared by position, so the same meshes listed in another order make a different
	// description.
	for (size_t Index = 0; Index < Meshes.size(); ++Index)
	{
		const FTroupeMeshRenderDesc& A = Meshes[Index];
		const FTroupeMeshRenderDesc& B = Other.Meshes[Index];
		if (A.Mesh != B.Mesh || !SameFloat(A.LODScreenSizeScale, B.LODScreenSizeScale) || A.OverrideMaterials != B.OverrideMaterials)
		{
			return false;
		}
	}
	return true;
}

// Uses only fields that IdentityEquals compares exactly, so equal descriptions hash alike. The
// float settings and meshes stay out: 0 and -0 count as equal but have different bits, and hashing
// those would send equal descriptions to different buckets. Descriptions that differ only there
// share a hash and are told apart by the full compare.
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
	// Elements are unique by identity, so an equal element found here is the one the buckets would give.
	if (const int32 Last = FindLast(Desc); Last != INDEX_NONE)
	{
		return Last;
	}
	return FindInBuckets(Desc);
}

int32 FTroupeRenderDescSet::FindInBuckets(const FTroupeInstanceRenderDesc& Desc) const
{
	const auto [First, Last] = Buckets.equal_range(GetTypeHash(Desc));
	for (auto It = First; It != Last; ++It)
	{
		const FTroupeInstanceRenderDescFinal& Element = Elements[It->second];
		if (Element.IdentityEquals(Desc))
		{
			LastFound = It->second;
			TakeSnapshot(Desc, Element);
			return It->second;
		}
	}
	return INDEX_NONE;
}

// A miss leaves the set without a snapshot but keeps LastFound, so a later call can still be
// compared with that element.
const FTroupeInstanceRenderDescFinal* FTroupeRenderDescSet::FindLastCompared(const FTroupeInstanceRenderDesc& Desc) const
{
	ForgetSnapshot();
	const FTroupeInstanceRenderDescFinal* Element = Elements.Find(LastFound);
	if (Element == nullptr || !Element->IdentityEquals(Desc))
	{
		return nullptr;
	}
	TakeSnapshot(Desc, *Element);
	return Element;
}

// Records the caller's description rather than the element's own fields. The two can be equal and
// still differ in bits, as 0 and -0 do, and the snapshot keeps the bits the caller used.
void FTroupeRenderDescSet::TakeSnapshot(const FTroupeInstanceRenderDesc& Desc, const FTroupeInstanceRenderDescFinal& Element) const
{
	LastCollection = Desc.AnimCollection;
	// Copies one fixed run of bytes, so the scalar fields have to lie together in the description
	// from ScalarsBegin on.
	std::memcpy(LastScalars.data(), reinterpret_cast<const uint8*>(&Desc) + ScalarsBegin, LastScalars.size());
	LastMeshes.clear();
	LastOverrideMaterials.clear();
	for (const FTroupeMeshRenderDesc& Mesh : Desc.Meshes)
	{
		// The material count marks where each mesh's share of the flat material list ends: meshes
		// with 2 and 1 materials give counts 2 and 1 and a list of three.
		LastMeshes.push_back(
			{Mesh.Mesh, std::bit_cast<uint32>(Mesh.LODScreenSizeScale), static_cast<uint32>(Mesh.OverrideMaterials.size())});
		LastOverrideMaterials.insert(LastOverrideMaterials.end(), Mesh.OverrideMaterials.begin(), Mesh.OverrideMaterials.end());
	}
	LastElement = &Element;
}

// Does not look for an equal element. The caller must have searched without success first, or the
// uniqueness that FindIndex relies on is lost.
int32 FTroupeRenderDescSet::Add(const FTroupeInstanceRenderDesc& Desc)
{
	const int32 Index = Elements.Emplace(Desc);
	Buckets.emplace(GetTypeHash(Desc), Index);
	LastFound = Index;
	// Adding may have moved every element.
	ForgetSnapshot();
	return Index;
}

void FTroupeRenderDescSet::RemoveAt(int32 Index)
{
	if (!Elements.IsValidIndex(Index))
	{
		return;
	}
	// The hash is computed from the element itself, so the bucket entry has to go before the
	// element does. Other elements may share the hash, which is why the entry is picked by its
	// index.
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
	if (LastFound == Index)
	{
		LastFound = INDEX_NONE;
		ForgetSnapshot();
	}
}

void FTroupeRenderDescSet::Empty()
{
	Elements.Empty();
	Buckets.clear();
	LastFound = INDEX_NONE;
	ForgetSnapshot();
}

// Appends the collection's meshes that are not listed yet and leaves existing entries with their
// settings. The inner loop also sees entries added during this call, so a list of A and a
// collection of A, B, B end as A, B.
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
			// Cleared when the list grows, so that no indices made for the shorter list stay
			// behind.
			Data.MeshDefIndices.clear();
		}
	}
}
