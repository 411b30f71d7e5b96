/*
 * Holds only the registration of UHitResponseInterface; no behaviour is defined here.
 */
#include "Player/HitResponseInterface.h"

IMPLEMENT_INTERFACE(UHitResponseInterface);
