/*
 * Supplies only the class macro for UAvatarScreen, whose handlers are inline.
 */
#include "Content/AvatarScreen.h"

IMPLEMENT_CLASS(UAvatarScreen);
