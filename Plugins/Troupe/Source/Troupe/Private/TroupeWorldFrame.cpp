#include "TroupeAnimCollection.h"
#include "TroupeFrameTrace.h"
#include "TroupeNotifyInterface.h"
#include "TroupeWorld.h"

#include <algorithm>

void ATroupeWorld::PreActorTickUpdate(ELevelTick TickType, float DeltaSeconds)
{
	TroupeFrameTrace::Record("PreActorTickUpdate");
	if (!AnimFinishEvents.empty())
	{
		TroupeFrameTrace::Record("AnimationsFinished");
		// Receivers may create or destroy instances; the list they get stays as it was queued.
		std::vector<FTroupeAnimFinishEvent> Events;
		Events.swap(AnimFinishEvents);
		OnAnimationsFinished(Events);
		OnAnimationFinishedDelegate.Broadcast(this, Events);
		Events.clear();
		if (AnimFinishEvents.empty())
		{
			AnimFinishEvents.swap(Events);
		}
	}

	const int32 HighWaterMark = GetHighWaterMark();
	if (HighWaterMark == 0)
	{
		return;
	}
	TroupeFrameTrace::Record("CopyPreviousFrame");
	const size_t Count = static_cast<size_t>(HighWaterMark);
	std::copy_n(SOA.Locations.begin(), Count, SOA.PrevLocations.begin());
	std::copy_n(SOA.Rotations.begin(), Count, SOA.PrevRotations.begin());
	std::copy_n(SOA.Scales.begin(), Count, SOA.PrevScales.begin());
	std::copy_n(SOA.AnimationFrameIndices.begin(), Count, SOA.PrevAnimationFrameIndices.begin());

	if (DeltaSeconds > 0.0f)
	{
		TroupeFrameTrace::Record("AdvanceAnimation");
		AdvanceAll(HighWaterMark, DeltaSeconds);
	}
	TickTimers();
	ApplyRootMotion();
	if (PreActorTickDelegate.IsBound())
	{
		TroupeFrameTrace::Record("PreActorTickDelegate");
		PreActorTickDelegate.Execute(this, TickType, DeltaSeconds);
	}
	DispatchNotifies();
}

void ATroupeWorld::DispatchNotifies()
{
	if (!AnimNotifyEvents.empty())
	{
		TroupeFrameTrace::Record("AnimationsNotified");
		std::vector<FTroupeAnimNotifyEvent> Events;
		Events.swap(AnimNotifyEvents);
		OnAnimationsNotified(Events);
		OnAnimationNotifyDelegate.Broadcast(this, Events);
		Events.clear();
		if (AnimNotifyEvents.empty())
		{
			AnimNotifyEvents.swap(Events);
		}
	}
	if (!NotifyObjectCalls.empty())
	{
		TroupeFrameTrace::Record("NotifyObjectCalls");
		std::vector<FTroupeNotifyObjectCall> Calls;
		Calls.swap(NotifyObjectCalls);
		for (const FTroupeNotifyObjectCall& Call : Calls)
		{
			Call.Notify->OnNotify(this, Call.Handle, Call.AnimSequence);
		}
		Calls.clear();
		if (NotifyObjectCalls.empty())
		{
			NotifyObjectCalls.swap(Calls);
		}
	}
}

void ATroupeWorld::PostActorTickUpdate(float DeltaSeconds)
{
	TroupeFrameTrace::Record("PostActorTickUpdate");
	TickLifespans();
	UpdateTransitionsAndChildTransforms(DeltaSeconds);
	UpdateNegativeDeterminantInstances(DeltaSeconds);
	AssignInstancesToClusters();
	RemoveExpiredClustersAndRenderDescs(DeltaSeconds);
	UpdateDynamicPoses();
}

void ATroupeWorld::UpdateTransitionsAndChildTransforms(float DeltaSeconds)
{
	TroupeFrameTrace::Record("UpdateTransitionsAndChildTransforms");
	RenderDescs.ForEach([](int32, FTroupeInstanceRenderDescFinal& Desc) {
		if (Desc.AnimCollection != nullptr)
		{
			Desc.AnimCollection->GeneratePendingTransitions();
		}
	});
	UpdateChildTransforms();
}

// The dynamic-pose pass below runs at its place in the frame (the cluster passes are in
// TroupeWorldClusters.cpp); it has no work to do until the state it maintains exists.

void ATroupeWorld::UpdateDynamicPoses()
{
	TroupeFrameTrace::Record("UpdateDynamicPoses");
}

bool ATroupeWorld::EnableDynamicPose(int32 InstanceIndex, bool bEnable)
{
	if (InstanceIndex < 0 || InstanceIndex > MaxInstanceIndex)
	{
		return false;
	}
	const bool bIsDynamic = SOA.Slots[static_cast<size_t>(InstanceIndex)].HasAnyFlags(ETroupeInstanceFlags::DynamicPose);
	if (bIsDynamic == bEnable)
	{
		return true;
	}
	// No dynamic-pose slot can be handed out yet, so enabling fails (and nothing is ever left to disable).
	return false;
}
