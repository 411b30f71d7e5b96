/*
 * Drives one frame of the Troupe world in two halves. The first hands out queued finish events,
 * keeps the current transforms and frame indices as the previous ones, advances animation, then
 * runs timers, root motion, the bound delegate and queued notifies. The second places children
 * once lifespans and transitions are done, then updates clusters and poses. Each event queue is
 * swapped into a local list before its receivers run, so what they queue waits for a later
 * dispatch.
 */
#include "AnimSequenceBase.h"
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
		// The emptied vector goes back for its memory, but only when no receiver queued a new
		// event; swapping then would lose that event.
		if (AnimFinishEvents.empty())
		{
			AnimFinishEvents.swap(Events);
		}
	}

	// Read after the finish callbacks, which can change the number of slots in use. At zero the
	// timers, the delegate and the notifies are skipped too.
	const int32 HighWaterMark = GetHighWaterMark();
	if (HighWaterMark == 0)
	{
		return;
	}
	TroupeFrameTrace::Record("CopyPreviousFrame");
	const size_t Count = static_cast<size_t>(HighWaterMark);
	// Must come before animation and root motion write new values, or previous and current would
	// be equal.
	std::copy_n(SOA.Locations.begin(), Count, SOA.PrevLocations.begin());
	std::copy_n(SOA.Rotations.begin(), Count, SOA.PrevRotations.begin());
	std::copy_n(SOA.Scales.begin(), Count, SOA.PrevScales.begin());
	std::copy_n(SOA.AnimationFrameIndices.begin(), Count, SOA.PrevAnimationFrameIndices.begin());

	// Cleared here because a zero delta skips AdvanceAll, and ApplyRootMotion would otherwise
	// trust the flag of an earlier frame.
	bNoApplyRootMotionSeen = false;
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
	// Last, so receivers see transforms that already include this frame's root motion.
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
			// Earlier receivers may have destroyed the instance (its slot may even hold a new one) or the notify
			// object: such calls are dropped.
			ITroupeNotifyInterface* Notify = dynamic_cast<ITroupeNotifyInterface*>(Call.NotifyObject.Get());
			if (Notify != nullptr && IsValidHandle(Call.Handle))
			{
				Notify->OnNotify(this, Call.Handle, Call.AnimSequence.Get());
			}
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
		if (UTroupeAnimCollection* Collection = Desc.GetCollection())
		{
			Collection->GeneratePendingTransitions();
		}
	});
	UpdateChildTransforms();
}
