// A character whose visible body is one Troupe instance following its root component: created at begin play (or
// when content calls SetRenderParams), moved every tick, destroyed when play ends. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Character.h"
#include "TroupeInstanceHandle.h"

class UTroupeRenderParams;

class ACharacter_Troupe : public ACharacter
{
	GENERATED_CLASS(ACharacter_Troupe, ACharacter)

public:
	ACharacter_Troupe();

	FTroupeInstanceHandle Handle;
	UTroupeRenderParams* RenderParams = nullptr;

	void DestroyTroupeInstance();
	// Rebuilds the instance from the RenderParams property (a null argument destroys it and builds none).
	void SetRenderParams(UTroupeRenderParams* Params);

	void BeginPlay() override;
	void Tick(float DeltaSeconds) override;
	// The instance goes with the character.
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

private:
	void CreateTroupeInstance(bool bGate);
};
