// Records of animation events that the animation pass queues on ATroupeWorld and the pre-actor-tick update hands
// to the content's bound events, native overrides and notify objects, one array per kind per frame. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "TroupeInstanceHandle.h"
#include "UObject/WeakObjectPtr.h"

#include <string>

class ITroupeNotifyInterface;
class UAnimSequenceBase;

// A non-looping animation reached its end. Reported in the next frame, so the animation is held weakly: it reads
// back as null when content destroyed it in between.
struct FTroupeAnimFinishEvent
{
	FTroupeInstanceHandle Handle;
	int32 InstanceIndex = INDEX_NONE;
	TWeakObjectPtr<UAnimSequenceBase> AnimSequence;
};

// A named notify (one without a notify object) was crossed.
struct FTroupeAnimNotifyEvent
{
	FTroupeInstanceHandle Handle;
	TWeakObjectPtr<UAnimSequenceBase> AnimSequence;
	std::string NotifyName;
};

// A notify whose object implements the Troupe notify interface was crossed. The notify object and the sequence are
// held weakly and resolved when the call runs; a notify object that is gone by then is skipped.
struct FTroupeNotifyObjectCall
{
	FTroupeInstanceHandle Handle;
	TWeakObjectPtr<UAnimSequenceBase> AnimSequence;
	TWeakObjectPtr<UObject> NotifyObject;
};
