// An effect-system asset as the game's content names it: how long one run of the effect lasts, or that it loops
// until stopped. The effect itself is not simulated here; spawning one makes a component that ages and ends like
// the effect would (see UNiagaraComponent). Game thread.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class UNiagaraSystem : public UObject
{
	GENERATED_CLASS(UNiagaraSystem, UObject)

public:
	// Seconds one run lasts; ignored while bLooping.
	float Duration = 1.0f;
	bool bLooping = false;
};
