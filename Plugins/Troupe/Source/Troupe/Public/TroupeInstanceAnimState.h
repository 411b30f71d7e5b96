// What one Troupe instance plays: the collection sequence that gives its frame, the transition it holds, its play
// time and rate, and the id under which the animation step finds its sequence's length and frames. One per slot
// in ATroupeWorld's arrays, 16 bytes, all read by every step; the animation asset it was started with lives in the
// store's cold Animations array. Game thread.
#pragma once

#include "CoreTypes.h"

struct FTroupeInstanceAnimState
{
	static constexpr uint16 NoIndex = 0xFFFF;

	// Index into the collection's sequences, NoIndex when none.
	uint16 SequenceIndex = NoIndex;
	// Transition held by the instance, NoIndex when none.
	uint16 TransitionIndex = NoIndex;
	// Seconds into the animation (track time for a composite).
	float Time = 0.0f;
	float PlayScale = 1.0f;
	// Entry of the world's play table while the instance plays its collection's sequence itself, without a
	// transition; NoIndex sends it through the full step.
	uint16 PlayId = NoIndex;
};
static_assert(sizeof(FTroupeInstanceAnimState) == 16);
