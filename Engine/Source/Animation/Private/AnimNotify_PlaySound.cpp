/*
 * Holds just the IMPLEMENT_CLASS line for the sound notify.
 */
#include "AnimNotify_PlaySound.h"

IMPLEMENT_CLASS(UAnimNotify_PlaySound);
