// Native base of the content's heads-up display; the content draws it. Placed by the content; game thread.
#pragma once

#include "GameFramework/HUD.h"

class AHUD_Base : public AHUD
{
	GENERATED_CLASS(AHUD_Base, AHUD)
};
