// Identity of a cross-fade between two baked sequences of a collection: everything that decides its frames. Built
// by PlayAnimation, looked up in the collection's transition cache. Plain value.
#pragma once

#include "CoreTypes.h"

struct FTroupeTransitionKey
{
	uint16 FromSequence = 0;
	uint16 ToSequence = 0;
	// Frame offset inside the source sequence at the switch.
	uint32 FromFrame = 0;
	// Frame offset inside the target sequence where playback starts.
	uint32 ToFrame = 0;
	uint16 FrameCount = 0;
	uint8 BlendOption = 0;
	// Bit 0: the source loops; bit 1: the target loops.
	uint8 LoopFlags = 0;

	friend bool operator==(const FTroupeTransitionKey& A, const FTroupeTransitionKey& B) = default;
};
static_assert(sizeof(FTroupeTransitionKey) == 16);

enum class ETroupeTransitionResult : uint8
{
	// Cache full or no frames.
	Failed = 0,
	// Generation not allowed.
	NotCreated = 1,
	Found = 2,
	Created = 3,
};

struct FTroupeTransitionLookup
{
	int32 Index = -1;
	ETroupeTransitionResult Result = ETroupeTransitionResult::Failed;
};
