/*
 * Makes the HUD tick, in the during-physics group.
 */
#include "GameFramework/HUD.h"

IMPLEMENT_CLASS(AHUD);

AHUD::AHUD()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.TickGroup = TG_DuringPhysics;
}
