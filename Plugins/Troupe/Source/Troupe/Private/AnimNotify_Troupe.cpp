/*
 * Holds only the abstract-class macro for UAnimNotify_Troupe.
 */
#include "AnimNotify_Troupe.h"

IMPLEMENT_ABSTRACT_CLASS(UAnimNotify_Troupe);
