// Dynamic poses of ATroupeWorld: instances that show the live pose of a skeletal mesh component through a slot of
// two frames at the end of their collection's animation buffer, written every frame and uploaded with the
// transitions.

#include "Async/ParallelFor.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshComponent.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeFrameTrace.h"
#include "TroupeWorld.h"

#include <vector>

namespace
{
constexpr uint16 NoIndex = FTroupeInstanceAnimState::NoIndex;
// Poses of up to this many bones are built in a fixed buffer.
constexpr size_t InlinePoseBones = 255;

int32 DynamicPoseFrame(const UTroupeAnimCollection& Collection, int32 Slot)
{
	return Collection.GetDynamicPoseFirstFrame() + 2 * Slot + (Collection.GetDynamicPoseFrameBit(Slot) ? 1 : 0);
}

bool IsUsableComponent(const USkeletalMeshComponent* Component)
{
	return IsValid(Component) && !Component->IsBeingDestroyed() && Component->GetSkeletalMeshAsset() != nullptr;
}
} // namespace

bool ATroupeWorld::EnableDynamicPose(int32 InstanceIndex, bool bEnable)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return false;
	}
	const size_t Slot = static_cast<size_t>(InstanceIndex);
	FTroupeInstanceSlot& SlotState = SOA.Slots[Slot];
	if (SlotState.HasAnyFlags(ETroupeInstanceFlags::DynamicPose) == bEnable)
	{
		return true;
	}
	if (!bEnable)
	{
		// Flag and tie always go, even when the collection that holds the slot no longer exists: a freed
		// collection has no slot to give back, and the instance must not stay tied.
		SlotState.Flags = (SlotState.Flags & ~ETroupeInstanceFlags::DynamicPose) | ETroupeInstanceFlags::Stopped;
		DynamicPosTiedMap.erase(InstanceIndex);
		const auto Held = DynamicPoseSlots.find(InstanceIndex);
		if (Held != DynamicPoseSlots.end())
		{
			if (UTroupeAnimCollection* Collection = Held->second.Collection.Get())
			{
				Collection->FlipDynamicPoseFrameBit(Held->second.Slot);
				Collection->FreeDynamicPoseSlot(Held->second.Slot);
			}
			DynamicPoseSlots.erase(Held);
		}
		SOA.AnimationFrameIndices[Slot] = 0;
		return true;
	}
	if (SlotState.HasAnyFlags(ETroupeInstanceFlags::Free))
	{
		return false;
	}
	const FTroupeInstanceRenderDescFinal* Desc = GetInstanceRenderDesc(InstanceIndex);
	UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (!IsValid(Collection) || !Collection->IsAnimationDataReady())
	{
		return false;
	}
	const int32 PoseSlot = Collection->AllocateDynamicPoseSlot();
	if (PoseSlot == INDEX_NONE)
	{
		return false;
	}
	FTroupeInstanceAnimState& State = SOA.AnimStates[Slot];
	if (State.TransitionIndex != NoIndex)
	{
		Collection->ReleaseTransition(State.TransitionIndex);
	}
	SlotState.Flags |= ETroupeInstanceFlags::DynamicPose;
	SOA.AnimationFrameIndices[Slot] = DynamicPoseFrame(*Collection, PoseSlot);
	ResetAnimState(InstanceIndex);
	DynamicPoseSlots[InstanceIndex] = {Collection, PoseSlot};
	return true;
}

void ATroupeWorld::UpdateDynamicPoses()
{
	TroupeFrameTrace::Record("UpdateDynamicPoses");
	if (DynamicPosTiedMap.empty())
	{
		return;
	}
	struct FJob
	{
		int32 Instance;
		USkeletalMeshComponent* Component;
		UTroupeAnimCollection* Collection;
		int32 UploadSlot;
		bool bCopyTransform;
	};
	std::vector<FJob> Jobs;
	Jobs.reserve(DynamicPosTiedMap.size());
	for (auto& [Instance, Tie] : DynamicPosTiedMap)
	{
		USkeletalMeshComponent* Component = Tie.SKMeshComponent.Get();
		const auto Held = DynamicPoseSlots.find(Instance);
		UTroupeAnimCollection* Collection = Held != DynamicPoseSlots.end() ? Held->second.Collection.Get() : nullptr;
		// A component that is gone (or going) leaves the instance on its slot's current frame.
		if (!IsUsableComponent(Component) || !IsValid(Collection) || Collection->Skeleton == nullptr)
		{
			continue;
		}
		const int32 PoseSlot = Held->second.Slot;
		Tie.UploadSlot = Collection->ReserveUploadFrames(1);
		Collection->FlipDynamicPoseFrameBit(PoseSlot);
		SOA.AnimationFrameIndices[static_cast<size_t>(Instance)] = DynamicPoseFrame(*Collection, PoseSlot);
		Jobs.push_back({Instance, Component, Collection, Tie.UploadSlot, Tie.bCopyTransform});
	}
	// Each job writes its own instance's transform and its own staging slot.
	ParallelFor(static_cast<int32>(Jobs.size()), [this, &Jobs](int32 JobIndex) {
		const FJob& Job = Jobs[static_cast<size_t>(JobIndex)];
		if (Job.bCopyTransform)
		{
			SetInstanceTransform(Job.Instance, Job.Component->GetComponentTransform());
		}
		const UTroupeAnimCollection& Collection = *Job.Collection;
		const size_t NumBones = static_cast<size_t>(std::max(Collection.AnimationBoneCount, 0));
		std::vector<FTransform> Pose;
		Pose.reserve(std::max(NumBones, InlinePoseBones));
		Pose.assign(NumBones, FTransform::Identity);
		const USkeletalMesh& Mesh = *Job.Component->GetSkeletalMeshAsset();
		const std::vector<int32> MeshToSkeleton = Collection.Skeleton->BuildMeshToSkeletonBoneTable(Mesh);
		const std::vector<FTransform>& ComponentSpace = Job.Component->GetComponentSpaceTransforms();
		for (const uint16 MeshBone : Job.Component->GetRequiredBones())
		{
			if (MeshBone >= ComponentSpace.size() || MeshBone >= MeshToSkeleton.size())
			{
				continue;
			}
			const int32 SkeletonBone = MeshToSkeleton[MeshBone];
			if (SkeletonBone >= 0 && static_cast<size_t>(SkeletonBone) < NumBones)
			{
				Pose[static_cast<size_t>(SkeletonBone)] = ComponentSpace[MeshBone];
			}
		}
		UTroupeAnimCollection& Writable = *Job.Collection;
		Writable.GetMutableUploadFrameIndices()[static_cast<size_t>(Job.UploadSlot)] =
			SOA.AnimationFrameIndices[static_cast<size_t>(Job.Instance)];
		Collection.ComputeSkinningRows(Pose, Writable.GetUploadMatricesOfSlot(Job.UploadSlot));
	});
}
