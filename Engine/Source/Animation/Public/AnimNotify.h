// Animation notifies: events placed on a sequence's timeline. An event is a plain name, or carries a notify object
// (UAnimNotify, fired once when crossed) or a notify state class (UAnimNotifyState, with a duration). Events are
// stored in the sequence and read from any thread; notify objects are owned by their sequence.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <string>
#include <vector>

class UAnimNotify : public UObject
{
	GENERATED_CLASS(UAnimNotify, UObject)
};

class UAnimNotifyState : public UObject
{
	GENERATED_CLASS(UAnimNotifyState, UObject)
};

struct FAnimNotifyEvent
{
	// Seconds from the start of the sequence.
	float TriggerTime = 0.0f;
	// Seconds; only notify states have one.
	float Duration = 0.0f;
	std::string NotifyName;
	UAnimNotify* Notify = nullptr;
	UAnimNotifyState* NotifyStateClass = nullptr;
	// Probability in [0, 1] that the event fires when crossed.
	float NotifyTriggerChance = 1.0f;

	float GetTriggerTime() const { return TriggerTime; }
};

// The events a notify query found, in the sequence's order; reused between queries.
struct FAnimNotifyContext
{
	std::vector<const FAnimNotifyEvent*> ActiveNotifies;

	void Reset() { ActiveNotifies.clear(); }
};
