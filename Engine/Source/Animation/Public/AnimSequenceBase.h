// Base of everything that plays on a skeleton over time: a play length, the skeleton, and the notify events on its
// timeline. Queries are const and re-entrant, so any thread may run them while nobody edits the asset.
#pragma once

#include "AnimNotify.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <vector>

class USkeleton;

class UAnimSequenceBase : public UObject
{
	GENERATED_CLASS(UAnimSequenceBase, UObject)

public:
	// Seconds.
	virtual float GetPlayLength() const { return 0.0f; }

	USkeleton* GetSkeleton() const { return Skeleton; }
	void SetSkeleton(USkeleton* InSkeleton) { Skeleton = InSkeleton; }

	// Events in timeline order (AddNotify keeps them sorted by trigger time, stable for equal times).
	const std::vector<FAnimNotifyEvent>& GetNotifies() const { return Notifies; }
	void AddNotify(const FAnimNotifyEvent& Event);

	// Appends the events crossed when playing DeltaTime seconds from StartTime (negative DeltaTime plays
	// backwards). Forward, an event at T is crossed when Start <= T < End; at the end of a non-looping play the
	// event at the very end counts too. With bAllowLooping the window wraps around the play length as often as
	// needed (at most once per event per wrap); without it, it is clipped to [0, length].
	void GetAnimNotifies(float StartTime, float DeltaTime, bool bAllowLooping, FAnimNotifyContext& Context) const;

protected:
	std::vector<FAnimNotifyEvent> Notifies;

private:
	void CollectInWindow(double From, double To, bool bIncludeEnd, FAnimNotifyContext& Context) const;

	USkeleton* Skeleton = nullptr;
};
