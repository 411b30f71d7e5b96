// Implemented by animation notify objects that want to be called for Troupe instances (which have no skeletal mesh
// component of their own): the animation pass queues a call when an instance crosses such a notify, and the
// world's pre-actor-tick update runs the queue. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "TroupeInstanceHandle.h"
#include "UObject/Interface.h"

class ATroupeWorld;
class ITroupeNotifyInterface;
class UAnimSequenceBase;

class UTroupeNotifyInterface : public UInterface
{
	GENERATED_UINTERFACE_BODY(UTroupeNotifyInterface, ITroupeNotifyInterface)
};

class ITroupeNotifyInterface
{
	GENERATED_IINTERFACE_BODY(UTroupeNotifyInterface, ITroupeNotifyInterface)

public:
	virtual void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) = 0;
};
