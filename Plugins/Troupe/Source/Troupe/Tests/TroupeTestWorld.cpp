/*
 * Registers the class of the outer object that FTestOuter creates.
 */
#include "TroupeTestWorld.h"

IMPLEMENT_CLASS(UTroupeTestOuter);
