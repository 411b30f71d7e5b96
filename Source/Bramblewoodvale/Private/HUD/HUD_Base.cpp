/*
 * Registers AHUD_Base with the engine's class system and nothing more.
 */
#include "HUD/HUD_Base.h"

IMPLEMENT_CLASS(AHUD_Base);
