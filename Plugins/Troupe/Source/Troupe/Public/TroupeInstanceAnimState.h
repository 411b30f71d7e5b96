// What one Troupe instance plays: the collection sequence that gives its frame, the transition it holds, its play
// time and rate and the animation asset it was started with. One per slot in ATroupeWorld's arrays; game thread.
#pragma once

#include "CoreTypes.h"
#include "UObject/WeakObjectPtr.h"

class UAnimSequenceBase;

struct FTroupeInstanceAnimState
{
	static constexpr uint16 NoIndex = 0xFFFF;

	// Index into the collection's sequences, NoIndex when none.
	uint16 SequenceIndex = NoIndex;
	// Transition held by the instance, NoIndex when none.
	uint16 TransitionIndex = NoIndex;
	// Seconds into Animation (track time for a composite).
	float Time = 0.0f;
	float PlayScale = 1.0f;
	// Held weakly: content may destroy an animation asset while instances still play it, and playback then stops
	// instead of reading freed memory.
	TWeakObjectPtr<UAnimSequenceBase> Animation;
};
