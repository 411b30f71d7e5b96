// Base of the content's heads-up display actor; it draws nothing itself. Placed by the content; game thread.
#pragma once

#include "GameFramework/Actor.h"

class AHUD : public AActor
{
	GENERATED_CLASS(AHUD, AActor)

public:
	AHUD();

	bool bShowHUD = true;
};
