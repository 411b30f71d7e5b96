// A Troupe notify whose behaviour content writes: OnNotify calls BP_OnNotify, which subclasses implement (without
// an implementation nothing happens). Game thread.
#pragma once

#include "AnimNotify_Troupe.h"
#include "CoreMinimal.h"

class UAnimNotify_TroupeBP : public UAnimNotify_Troupe
{
	GENERATED_CLASS(UAnimNotify_TroupeBP, UAnimNotify_Troupe)

public:
	void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) override
	{
		BP_OnNotify(SKWorld, Handle, Animation);
	}
	virtual void BP_OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) const {}
};
