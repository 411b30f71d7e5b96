// Base of notifies made only for Troupe instances: a notify object that the animation pass queues for an instance
// (when the world's bEnableAnimNotifyObjects is set) and that does nothing by itself. Game thread.
#pragma once

#include "AnimNotify.h"
#include "CoreMinimal.h"
#include "TroupeNotifyInterface.h"

class UAnimNotify_Troupe : public UAnimNotify, public ITroupeNotifyInterface
{
	GENERATED_CLASS(UAnimNotify_Troupe, UAnimNotify)

public:
	void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) override {}
};
