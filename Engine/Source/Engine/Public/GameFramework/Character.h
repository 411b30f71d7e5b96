// A pawn with a capsule root (radius 34, half height 88), the usual player body. Game thread only.
#pragma once

#include "GameFramework/Pawn.h"

class UCapsuleComponent;

class ACharacter : public APawn
{
	GENERATED_CLASS(ACharacter, APawn)

public:
	ACharacter();

	UCapsuleComponent* GetCapsuleComponent() const { return CapsuleComponent; }
	bool bIsCrouched = false;

private:
	UCapsuleComponent* CapsuleComponent = nullptr;
};
