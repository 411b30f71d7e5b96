#include "AnimNotify_Troupe.h"

IMPLEMENT_CLASS(UAnimNotify_Troupe);
