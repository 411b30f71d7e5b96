// How an animation starts on a Troupe instance (ATroupeWorld::PlayAnimation): which sequence, from when, how fast,
// through which cross-fade, looping or not. A plain value filled by game code and the content on the game thread.
#pragma once

#include "AlphaBlend.h"
#include "CoreTypes.h"

class UAnimSequenceBase;

struct FTroupeAnimPlayParams
{
	// Exactly a sequence, or exactly a composite whose segments play sequences of the instance's collection.
	UAnimSequenceBase* Animation = nullptr;
	// Seconds.
	float StartAt = 0.0f;
	float PlayScale = 1.0f;
	// Seconds of blending from the current sequence; 0 or less starts at once.
	float TransitionDuration = 0.2f;
	EAlphaBlendOption BlendOption = EAlphaBlendOption::Linear;
	// Use a transition already cached, never generate one.
	bool bIgnoreTransitionGeneration = false;
	bool bLoop = true;
	// Do nothing when the instance already plays Animation.
	bool bUnique = false;
};
