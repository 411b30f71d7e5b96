/*
 * Manages which render description an instance uses and which of its meshes are attached. Attached
 * meshes are stored as byte lists of fixed stride in one shared array, each ended by a marker
 * value. Adding a description prepares its default list and its mesh indices into the collection,
 * and can widen the custom floats of all instances. Switching an instance to another description
 * filters its list and takes it out of its cluster, while attaching or detaching meshes marks the
 * cluster dirty.
 */
#include "Math/MathUtility.h"
#include "SkeletalMesh.h"
#include "TroupeAnimCollection.h"
#include "TroupeLog.h"
#include "TroupeNames.h"
#include "TroupeWorld.h"

#include <algorithm>

namespace
{
// Custom floats per instance are capped: a description asking for more would multiply the store's memory by it.
constexpr int32 MaxCustomDataFloats = 256;

// Meshes past the cap are ignored. The casts of mesh indices to uint8 in the functions below
// depend on this limit.
size_t UsableMeshCount(const FTroupeInstanceRenderDesc& Desc)
{
	return std::min<size_t>(Desc.Meshes.size(), FTroupeInstanceRenderDesc::MaxUsableMeshes);
}
} // namespace

// The index is not checked, and the pointer holds only as long as the array is not resized.
uint8* ATroupeWorld::SubmeshList(int32 Index)
{
	return SOA.AttachedSubmeshes.data() + static_cast<size_t>(Index) * SubmeshStride();
}

const uint8* ATroupeWorld::SubmeshList(int32 Index) const
{
	return SOA.AttachedSubmeshes.data() + static_cast<size_t>(Index) * SubmeshStride();
}

// Lists the meshes flagged as default and fills the rest with the end marker: flags yes, no, yes
// give 0, 2, end. Without a description the list is empty. List must have room for a full stride.
void ATroupeWorld::WriteDefaultSubmeshes(uint8* List, const FTroupeInstanceRenderDesc* Desc) const
{
	size_t Count = 0;
	if (Desc != nullptr)
	{
		for (size_t Mesh = 0; Mesh < UsableMeshCount(*Desc) && Count < MaxSubmeshPerInstance; ++Mesh)
		{
			if (Desc->Meshes[Mesh].bAttachByDefault)
			{
				List[Count++] = static_cast<uint8>(Mesh);
			}
		}
	}
	std::fill(List + Count, List + SubmeshStride(), SubmeshListEnd);
}

std::vector<uint8> ATroupeWorld::GetAttachedSubmeshes(int32 InstanceIndex) const
{
	std::vector<uint8> Result;
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return Result;
	}
	const uint8* List = SubmeshList(InstanceIndex);
	for (size_t Position = 0; Position < MaxSubmeshPerInstance && List[Position] != SubmeshListEnd; ++Position)
	{
		Result.push_back(List[Position]);
	}
	return Result;
}

const FTroupeInstanceRenderDescFinal* ATroupeWorld::GetInstanceRenderDesc(int32 InstanceIndex) const
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return nullptr;
	}
	return RenderDescs.Find(SOA.RenderDescLinks[static_cast<size_t>(InstanceIndex)].RenderDescIndex);
}

// Instances with equal descriptions share one entry, so a description is only added when no match
// is found.
int32 ATroupeWorld::FindOrAddRenderDesc(const FTroupeInstanceRenderDesc& Desc)
{
	const int32 Existing = RenderDescs.FindIndex(Desc);
	return Existing != INDEX_NONE ? Existing : AddRenderDesc(Desc);
}

int32 ATroupeWorld::AddRenderDesc(const FTroupeInstanceRenderDesc& Desc)
{
	const int32 Index = RenderDescs.Add(Desc);
	FTroupeInstanceRenderDescFinal& Stored = RenderDescs[Index];
	Stored.DefaultSubmeshes.resize(SubmeshStride());
	WriteDefaultSubmeshes(Stored.DefaultSubmeshes.data(), &Stored);
	// INDEX_NONE stays for a mesh the collection does not have; with duplicates in the collection
	// the first match counts.
	Stored.MeshDefIndices.assign(Stored.Meshes.size(), INDEX_NONE);
	if (const UTroupeAnimCollection* Collection = Stored.GetCollection())
	{
		const std::vector<FTroupeMeshDef>& CollectionMeshes = Collection->Meshes;
		for (size_t Mesh = 0; Mesh < Stored.Meshes.size(); ++Mesh)
		{
			// A missing mesh matches nothing, not a missing mesh of the collection.
			const USkeletalMesh* Wanted = Stored.Meshes[Mesh].Mesh;
			for (size_t Def = 0; Wanted != nullptr && Def < CollectionMeshes.size(); ++Def)
			{
				if (CollectionMeshes[Def].Mesh == Wanted)
				{
					Stored.MeshDefIndices[Mesh] = static_cast<int32>(Def);
					break;
				}
			}
		}
	}
	if (Stored.NumCustomDataFloat > SOA.NumCustomDataFloats)
	{
		if (Stored.NumCustomDataFloat > MaxCustomDataFloats)
		{
			UE_LOG(LogTroupe, Warning, "A render description asks for %d custom floats per instance; Troupe keeps at most %d",
				Stored.NumCustomDataFloat, MaxCustomDataFloats);
		}
		// The stride only grows. A request for 300 is cut to 256, and when the stride is 256
		// already the call returns without copying.
		RelayCustomData(std::min(Stored.NumCustomDataFloat, MaxCustomDataFloats));
	}
	return Index;
}

// Moves every slot to a wider stride, keeping its values and zeroing the new ones. Going from 2 to
// 4 floats, slot 3 moves from positions 6 and 7 to 12 and 13, and 14 and 15 become 0. Positions
// worked out with the old stride are wrong afterwards.
void ATroupeWorld::RelayCustomData(int32 NewStride)
{
	if (NewStride <= SOA.NumCustomDataFloats)
	{
		return;
	}
	const size_t Capacity = static_cast<size_t>(GetCapacity());
	const size_t OldStride = static_cast<size_t>(SOA.NumCustomDataFloats);
	std::vector<float> Relaid(Capacity * static_cast<size_t>(NewStride), 0.0f);
	for (size_t Slot = 0; OldStride > 0 && Slot < Capacity; ++Slot)
	{
		std::copy_n(SOA.CustomData.begin() + static_cast<std::ptrdiff_t>(Slot * OldStride), OldStride,
			Relaid.begin() + static_cast<std::ptrdiff_t>(Slot * static_cast<size_t>(NewStride)));
	}
	SOA.CustomData.swap(Relaid);
	SOA.NumCustomDataFloats = NewStride;
}

// Keeps the attached meshes whose index still exists in the new description: 0, 2, 5 becomes 0, 2
// when it has three meshes. Indices are kept by number, so they may now name different meshes, and
// the new description's defaults are not added.
void ATroupeWorld::SetInstanceRenderParams(int32 InstanceIndex, int32 RenderDescIndex)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex || !RenderDescs.IsValidIndex(RenderDescIndex))
	{
		return;
	}
	FTroupeRenderDescLink& Link = SOA.RenderDescLinks[static_cast<size_t>(InstanceIndex)];
	if (Link.RenderDescIndex == RenderDescIndex)
	{
		return;
	}
	const size_t NewMeshCount = UsableMeshCount(RenderDescs[RenderDescIndex]);
	uint8* List = SubmeshList(InstanceIndex);
	size_t Kept = 0;
	for (size_t Position = 0; Position < MaxSubmeshPerInstance && List[Position] != SubmeshListEnd; ++Position)
	{
		if (List[Position] < NewMeshCount)
		{
			// Compacts in place; Kept never passes Position, so no unread entry is overwritten.
			List[Kept++] = List[Position];
		}
	}
	std::fill(List + Kept, List + SubmeshStride(), SubmeshListEnd);
	// The play id names a sequence of the old description's collection; the next full step finds it again.
	SOA.AnimStates[static_cast<size_t>(InstanceIndex)].PlayId = FTroupeInstanceAnimState::NoIndex;

	if (Link.ClusterIndex != INDEX_NONE)
	{
		// ClusterIndex counts within the old description's clusters, so the instance has to leave
		// its cluster before the link changes.
		RemoveFromCluster(InstanceIndex);
		Link.RenderDescIndex = RenderDescIndex;
		AddUnclustered(InstanceIndex);
	}
	else
	{
		Link.RenderDescIndex = RenderDescIndex;
	}
}

// Returns true when the list ends up as asked: attaching a mesh already attached succeeds, while
// detaching one that is not listed, or attaching to a full list, gives false.
bool ATroupeWorld::InstanceAttachSubmeshByIndex(int32 InstanceIndex, uint8 MeshIndex, bool bAttach)
{
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	// 255 ends a list and indices past the mesh list name nothing that can be drawn: both are refused.
	if (Desc == nullptr || MeshIndex == SubmeshListEnd || MeshIndex >= UsableMeshCount(*Desc))
	{
		return false;
	}
	const FTroupeRenderDescLink& Link = SOA.RenderDescLinks[static_cast<size_t>(InstanceIndex)];
	if (Link.ClusterIndex != INDEX_NONE)
	{
		FTroupeInstanceRenderDescFinal& MutableDesc = RenderDescs[Link.RenderDescIndex];
		if (MutableDesc.Clusters.IsValidIndex(Link.ClusterIndex))
		{
			MutableDesc.Clusters[Link.ClusterIndex].bDirty = true;
		}
	}
	uint8* List = SubmeshList(InstanceIndex);
	if (bAttach)
	{
		for (size_t Position = 0; Position < MaxSubmeshPerInstance; ++Position)
		{
			if (List[Position] == MeshIndex)
			{
				return true;
			}
			if (List[Position] == SubmeshListEnd)
			{
				List[Position] = MeshIndex;
				// In the last usable position this writes one entry past MaxSubmeshPerInstance, so
				// the stride must be at least one larger than that.
				List[Position + 1] = SubmeshListEnd;
				return true;
			}
		}
		return false;
	}
	for (size_t Position = 0; Position < MaxSubmeshPerInstance && List[Position] != SubmeshListEnd; ++Position)
	{
		if (List[Position] == MeshIndex)
		{
			// Shifts the tail down by one, end marker included, which keeps the order: removing 7
			// from 3, 7, 9 leaves 3, 9.
			for (size_t Next = Position; Next < MaxSubmeshPerInstance && List[Next] != SubmeshListEnd; ++Next)
			{
				List[Next] = List[Next + 1];
			}
			return true;
		}
	}
	return false;
}

bool ATroupeWorld::InstanceAttachSubmesh(int32 InstanceIndex, const USkeletalMesh* Mesh, bool bAttach)
{
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	if (Desc == nullptr || Mesh == nullptr)
	{
		return false;
	}
	for (size_t Index = 0; Index < UsableMeshCount(*Desc); ++Index)
	{
		if (Desc->Meshes[Index].Mesh == Mesh)
		{
			return InstanceAttachSubmeshByIndex(InstanceIndex, static_cast<uint8>(Index), bAttach);
		}
	}
	return false;
}

// Picks among the group's meshes that are not attached yet, so repeated calls add further meshes
// until the group is used up. Nothing is detached.
void ATroupeWorld::InstanceAttachRandomSubmeshByGroup(int32 InstanceIndex, const std::string& Group)
{
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	if (Desc == nullptr)
	{
		return;
	}
	const std::vector<uint8> Attached = GetAttachedSubmeshes(InstanceIndex);
	std::vector<uint8> Candidates;
	for (size_t Index = 0; Index < UsableMeshCount(*Desc); ++Index)
	{
		if (TroupeNames::Equal(Desc->Meshes[Index].GroupName, Group) &&
			std::find(Attached.begin(), Attached.end(), static_cast<uint8>(Index)) == Attached.end())
		{
			Candidates.push_back(static_cast<uint8>(Index));
		}
	}
	if (Candidates.empty())
	{
		return;
	}
	const float Fraction = static_cast<float>(FMath::Rand() & 0x7FFF) / 32767.0f;
	const size_t Count = Candidates.size();
	// The fraction can be exactly 1, which would give an index equal to Count, hence the clamp.
	// With three candidates, 0.5 picks index 1 and 1.0 is cut from 3 to 2.
	const size_t Pick = std::min(static_cast<size_t>(Fraction * static_cast<float>(Count)), Count - 1);
	InstanceAttachSubmeshByIndex(InstanceIndex, Candidates[Pick], true);
}

void ATroupeWorld::DetachAllSubmeshes(int32 InstanceIndex)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return;
	}
	const FTroupeRenderDescLink& Link = SOA.RenderDescLinks[static_cast<size_t>(InstanceIndex)];
	if (FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(Link.RenderDescIndex))
	{
		if (Desc->Clusters.IsValidIndex(Link.ClusterIndex))
		{
			Desc->Clusters[Link.ClusterIndex].bDirty = true;
		}
	}
	std::fill_n(SubmeshList(InstanceIndex), MaxSubmeshPerInstance, SubmeshListEnd);
}
