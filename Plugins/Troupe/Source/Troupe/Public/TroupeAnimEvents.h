// Records of animation events that the animation pass queues on ATroupeWorld and the pre-actor-tick update hands
// to the content's bound events, native overrides and notify objects, one array per kind per frame. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "TroupeInstanceHandle.h"

#include <string>

class ITroupeNotifyInterface;
class UAnimSequenceBase;

// A non-looping animation reached its end.
struct FTroupeAnimFinishEvent
{
	FTroupeInstanceHandle Handle;
	int32 InstanceIndex = INDEX_NONE;
	UAnimSequenceBase* AnimSequence = nullptr;
};

// A named notify (one without a notify object) was crossed.
struct FTroupeAnimNotifyEvent
{
	FTroupeInstanceHandle Handle;
	UAnimSequenceBase* AnimSequence = nullptr;
	std::string NotifyName;
};

// A notify whose object implements the Troupe notify interface was crossed.
struct FTroupeNotifyObjectCall
{
	FTroupeInstanceHandle Handle;
	UAnimSequenceBase* AnimSequence = nullptr;
	ITroupeNotifyInterface* Notify = nullptr;
};
