// Attachments between instances of ATroupeWorld: attaching and detaching, the depth-first walk that places children
// from their parents every frame, bone and socket transforms of instances, and applying accumulated root motion.

#include "ReferenceSkeleton.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshSocket.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeFrameTrace.h"
#include "TroupeMath.h"
#include "TroupeNames.h"
#include "TroupeWorld.h"

// The range check comes first because the index goes straight into SOA.HierarchyIndex. Passing
// INDEX_NONE is allowed and gives null, which is how the walks over parents and siblings end.
FTroupeHierarchyEntry* ATroupeWorld::FindHierarchyEntry(int32 InstanceIndex)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return nullptr;
	}
	return Hierarchy.Find(SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)]);
}

const FTroupeHierarchyEntry* ATroupeWorld::FindHierarchyEntry(int32 InstanceIndex) const
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return nullptr;
	}
	return Hierarchy.Find(SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)]);
}

// Does no range check: the caller must pass the index of an existing instance. A new entry starts
// without links to others, and its slot in SOA.HierarchyIndex is updated through the reference.
FTroupeHierarchyEntry& ATroupeWorld::FindOrAddHierarchyEntry(int32 InstanceIndex)
{
	int32& EntryIndex = SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)];
	if (!Hierarchy.IsValidIndex(EntryIndex))
	{
		FTroupeHierarchyEntry Entry;
		Entry.Instance = InstanceIndex;
		EntryIndex = Hierarchy.Add(Entry);
	}
	return Hierarchy[EntryIndex];
}

// The first source available decides: the mesh passed in, else the first mesh of the instance's
// description, else the collection's skeleton. A given mesh is searched alone, with no fallback
// when it lacks the socket.
const USkeletalMeshSocket* ATroupeWorld::FindInstanceSocket(int32 InstanceIndex, const std::string& Name, const USkeletalMesh* Mesh) const
{
	if (Mesh != nullptr)
	{
		return Mesh->FindSocket(Name);
	}
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	const UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (Collection == nullptr)
	{
		return nullptr;
	}
	if (!Desc->Meshes.empty() && Desc->Meshes.front().Mesh != nullptr)
	{
		return Desc->Meshes.front().Mesh->FindSocket(Name);
	}
	return Collection->Skeleton ? Collection->Skeleton->FindSocket(Name) : nullptr;
}

// Strict: an instance is not its own ancestor. The cost grows with the depth of the instance, not
// with the size of the tree.
bool ATroupeWorld::IsAncestorOf(int32 Ancestor, int32 InstanceIndex) const
{
	// Attach refuses cycles, so walking up always ends at a root.
	const FTroupeHierarchyEntry* Entry = FindHierarchyEntry(InstanceIndex);
	while (Entry != nullptr && Entry->Parent != INDEX_NONE)
	{
		if (Entry->Parent == Ancestor)
		{
			return true;
		}
		Entry = FindHierarchyEntry(Entry->Parent);
	}
	return false;
}

// Links the child under the parent and places it at once. False means nothing changed; true only
// means the link exists, since an unknown socket or bone name still attaches the child, at the
// parent's root. A child that already has a parent is moved over, with its own children still
// below it.
bool ATroupeWorld::AttachChild(FTroupeInstanceHandle ParentHandle, FTroupeInstanceHandle ChildHandle, const std::string& SocketOrBoneName,
	const FTransform& RelativeTransform)
{
	if (!IsValidHandle(ParentHandle) || !IsValidHandle(ChildHandle))
	{
		return false;
	}
	const int32 ParentIndex = ParentHandle.InstanceIndex;
	const int32 ChildIndex = ChildHandle.InstanceIndex;
	// An instance below itself would make the placement walk endless: refused, nothing changes.
	// A child without children of its own cannot be above the parent, which spares the walk up the parent's chain
	// in the common case.
	const FTroupeHierarchyEntry* Existing = FindHierarchyEntry(ChildIndex);
	const bool bChildHasChildren = Existing != nullptr && Existing->FirstChild != INDEX_NONE;
	if (ParentIndex == ChildIndex || (bChildHasChildren && IsAncestorOf(ChildIndex, ParentIndex)))
	{
		return false;
	}
	// Comes after the refusals, so a failed call keeps the old attachment, and before the linking,
	// because NextSibling is overwritten below and the old parent's list would lose its tail.
	DetachFromParent(ChildIndex);
	FindOrAddHierarchyEntry(ParentIndex);
	FindOrAddHierarchyEntry(ChildIndex);
	// Both exist now; adding cannot move them any more.
	FTroupeHierarchyEntry& ParentEntry = *FindHierarchyEntry(ParentIndex);
	FTroupeHierarchyEntry& ChildEntry = *FindHierarchyEntry(ChildIndex);
	ChildEntry.Parent = ParentIndex;
	// New children go to the front, which needs no walk: a parent with the list A, B that gains C
	// then has C, A, B.
	ChildEntry.NextSibling = ParentEntry.FirstChild;
	ParentEntry.FirstChild = ChildIndex;
	ChildEntry.RelativeTransform = TroupeMath::ToTransform3f(RelativeTransform);
	ChildEntry.BoneIndex = INDEX_NONE;
	ChildEntry.Socket = nullptr;

	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(ParentIndex);
	const UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (!TroupeNames::IsNone(SocketOrBoneName) && Collection != nullptr)
	{
		ChildEntry.Socket = FindInstanceSocket(ParentIndex, SocketOrBoneName, nullptr);
		// A socket stands for its bone plus a local offset; a name that matches no socket is tried
		// as a bone name.
		const std::string BoneName = ChildEntry.Socket ? ChildEntry.Socket->BoneName : SocketOrBoneName;
		if (!TroupeNames::IsNone(BoneName) && Collection->Skeleton != nullptr)
		{
			const int32 Bone = Collection->Skeleton->GetReferenceSkeleton().FindBoneIndex(BoneName);
			// The attach point needs a bone the collection keeps per frame; otherwise the child follows the root.
			if (Bone != INDEX_NONE && Collection->GetCachedBoneTransform(Bone, 0) != nullptr)
			{
				ChildEntry.BoneIndex = Bone;
			}
		}
		// The socket's offset is relative to its bone, so it is dropped along with the bone; only
		// RelativeTransform is left to place the child.
		if (ChildEntry.BoneIndex == INDEX_NONE)
		{
			ChildEntry.Socket = nullptr;
		}
	}
	// Starts at the parent, not the child, so the parent's other children are placed again too.
	// Without this the new child would stay at its old place until the next UpdateChildTransforms.
	WalkSubtree(ParentIndex,
		[this](const FTroupeHierarchyEntry& Parent, const FTroupeHierarchyEntry& Child) { UpdateAttachedTransform(Parent, Child); });
	return true;
}

// Unlinks the instance from its parent's singly linked child list. Its entry, its own children and
// its current transform stay as they are, and an instance without a parent is left alone.
void ATroupeWorld::DetachFromParent(int32 InstanceIndex)
{
	FTroupeHierarchyEntry* Entry = FindHierarchyEntry(InstanceIndex);
	if (Entry == nullptr || Entry->Parent == INDEX_NONE)
	{
		return;
	}
	FTroupeHierarchyEntry* ParentEntry = FindHierarchyEntry(Entry->Parent);
	if (ParentEntry != nullptr)
	{
		if (ParentEntry->FirstChild == InstanceIndex)
		{
			ParentEntry->FirstChild = Entry->NextSibling;
		}
		else
		{
			// There is no back link, so the sibling that points at this instance has to be
			// searched from the front. With C, A, B, removing A makes C point at B.
			FTroupeHierarchyEntry* Previous = FindHierarchyEntry(ParentEntry->FirstChild);
			while (Previous != nullptr && Previous->NextSibling != InstanceIndex)
			{
				Previous = FindHierarchyEntry(Previous->NextSibling);
			}
			if (Previous != nullptr)
			{
				Previous->NextSibling = Entry->NextSibling;
			}
		}
	}
	Entry->Parent = INDEX_NONE;
	Entry->NextSibling = INDEX_NONE;
}

void ATroupeWorld::ReleaseHierarchyEntry(int32 InstanceIndex)
{
	const int32 EntryIndex = SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)];
	if (!Hierarchy.IsValidIndex(EntryIndex))
	{
		SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)] = INDEX_NONE;
		return;
	}
	// Needs the entry and its index still in place, so it runs before both are cleared below.
	DetachFromParent(InstanceIndex);
	// Children left behind (a release that is not part of a subtree destruction) become roots.
	int32 Child = Hierarchy[EntryIndex].FirstChild;
	while (FTroupeHierarchyEntry* ChildEntry = FindHierarchyEntry(Child))
	{
		// The next sibling is read before the link is cleared; the other way round the walk would
		// stop after one child.
		Child = ChildEntry->NextSibling;
		ChildEntry->Parent = INDEX_NONE;
		ChildEntry->NextSibling = INDEX_NONE;
	}
	Hierarchy.RemoveAt(EntryIndex);
	SOA.HierarchyIndex[static_cast<size_t>(InstanceIndex)] = INDEX_NONE;
}

// Adds the child of each visited pair, so the instance itself is not listed. The output is
// appended to, not cleared.
void ATroupeWorld::CollectSubtree(int32 InstanceIndex, std::vector<int32>& OutInstances) const
{
	WalkSubtree(InstanceIndex,
		[&OutInstances](const FTroupeHierarchyEntry&, const FTroupeHierarchyEntry& Child) { OutInstances.push_back(Child.Instance); });
}

// Builds the child's transform from the innermost offset outwards: relative, socket, bone, parent.
// Without rotation or scaling, a relative offset of 10 along X, a socket offset of 5 along X and a
// bone 100 up Z put the child at (15, 0, 100) from the parent. The parent must already be placed
// for this frame, so walks have to go from the top down.
void ATroupeWorld::UpdateAttachedTransform(const FTroupeHierarchyEntry& Parent, const FTroupeHierarchyEntry& Child)
{
	FTransform3f Attach = Child.RelativeTransform;
	if (Child.Socket != nullptr)
	{
		Attach = Attach * TroupeMath::ToTransform3f(Child.Socket->GetSocketLocalTransform());
	}
	// Children at the parent's root (the common case) skip the bone lookup: its transform is the identity.
	if (Child.BoneIndex != INDEX_NONE)
	{
		Attach = Attach * GetBoneTransform(Parent.Instance, Child.BoneIndex);
	}
	SetInstanceTransform(Child.Instance, TroupeMath::ToTransform(Attach) * GetInstanceTransform(Parent.Instance));
}

FTransform3f ATroupeWorld::GetBoneTransform(int32 InstanceIndex, int32 BoneIndex) const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	const UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	// A missing description also covers an index out of range, so the lookup by InstanceIndex
	// below is not reached with one.
	if (Collection == nullptr || BoneIndex < 0)
	{
		return FTransform3f::Identity;
	}
	const FTransform3f* Bone = Collection->GetCachedBoneTransform(BoneIndex, SOA.AnimationFrameIndices[static_cast<size_t>(InstanceIndex)]);
	// A bone the collection does not cache counts as identity, which means the instance's root.
	return Bone ? *Bone : FTransform3f::Identity;
}

// Gives the socket or bone relative to the instance, or in the world when bWorldSpace is set. An
// unknown name leaves the relative part at identity, so the world result is then the instance's
// own transform.
FTransform ATroupeWorld::GetInstanceSocketTransform(int32 InstanceIndex, const std::string& SocketOrBoneName, const USkeletalMesh* Mesh,
	bool bWorldSpace) const
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return FTransform::Identity;
	}
	FTransform Result = FTransform::Identity;
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	const UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (!TroupeNames::IsNone(SocketOrBoneName) && Collection != nullptr)
	{
		const USkeletalMeshSocket* Socket = FindInstanceSocket(InstanceIndex, SocketOrBoneName, Mesh);
		const std::string BoneName = Socket ? Socket->BoneName : SocketOrBoneName;
		if (!TroupeNames::IsNone(BoneName) && Collection->Skeleton != nullptr)
		{
			const int32 Bone = Collection->Skeleton->GetReferenceSkeleton().FindBoneIndex(BoneName);
			if (Bone != INDEX_NONE)
			{
				const FTransform3f Local = Socket ? TroupeMath::ToTransform3f(Socket->GetSocketLocalTransform()) : FTransform3f::Identity;
				Result = TroupeMath::ToTransform(Local * GetBoneTransform(InstanceIndex, Bone));
			}
		}
	}
	if (bWorldSpace)
	{
		Result = Result * GetInstanceTransform(InstanceIndex);
	}
	return Result;
}

void ATroupeWorld::UpdateChildTransforms()
{
	if (Hierarchy.IsEmpty())
	{
		return;
	}
	Hierarchy.ForEach([this](int32, FTroupeHierarchyEntry& Entry) {
		// Walks start only at roots that have children. Every attached instance is reached from
		// its root, after its parent, and is not placed a second time by a walk of its own.
		if (Entry.Parent == INDEX_NONE && Entry.FirstChild != INDEX_NONE)
		{
			WalkSubtree(Entry.Instance, [this](const FTroupeHierarchyEntry& Parent, const FTroupeHierarchyEntry& Child) {
				UpdateAttachedTransform(Parent, Child);
			});
		}
	});
}

void ATroupeWorld::ApplyRootMotion()
{
	TroupeFrameTrace::Record("ApplyRootMotion");
	// The animation pass of this update saw no slot that applies root motion, and no callback ran since.
	if (bNoApplyRootMotionSeen)
	{
		bNoApplyRootMotionSeen = false;
		return;
	}
	const int32 HighWaterMark = GetHighWaterMark();
	for (int32 Index = 0; Index < HighWaterMark; ++Index)
	{
		const size_t Slot = static_cast<size_t>(Index);
		const uint32 Flags = SOA.Slots[Slot].Flags;
		if ((Flags & ETroupeInstanceFlags::Free) != 0 || (Flags & ETroupeInstanceFlags::ApplyRootMotion) == 0)
		{
			continue;
		}
		// The delta stands on the left, so it acts in the instance's own space: with a yaw of 90
		// degrees and no scaling, a delta of 10 along X moves the instance 10 along world Y.
		SetInstanceTransform(Index, TroupeMath::ToTransform(SOA.RootMotionDelta[Slot]) * GetInstanceTransform(Index));
		// Consumed once; a later call with no new animation step, such as one with a zero delta,
		// would otherwise apply the same motion again.
		SOA.RootMotionDelta[Slot] = FTransform3f::Identity;
	}
}
