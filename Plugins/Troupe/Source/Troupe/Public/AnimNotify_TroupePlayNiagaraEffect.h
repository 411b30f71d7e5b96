// The effect notify for Troupe instances: spawns its system at the instance's socket (offsets applied, never
// attached) and, with a positive LifeSpan, destroys the spawned component that many seconds later even when the
// effect loops. Called from ATroupeWorld's notify dispatch on the game thread.
#pragma once

#include "AnimNotify_PlayNiagaraEffect.h"
#include "CoreMinimal.h"
#include "TroupeNotifyInterface.h"

class UAnimNotify_TroupePlayNiagaraEffect : public UAnimNotify_PlayNiagaraEffect, public ITroupeNotifyInterface
{
	GENERATED_CLASS(UAnimNotify_TroupePlayNiagaraEffect, UAnimNotify_PlayNiagaraEffect)

public:
	// Seconds until the spawned component is destroyed; 0 or less lets the effect end by itself.
	float LifeSpan = -1.0f;

	void OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) override;
	// Copies every property of an engine effect notify.
	void CopyFrom(const UAnimNotify_PlayNiagaraEffect& Source);
};
