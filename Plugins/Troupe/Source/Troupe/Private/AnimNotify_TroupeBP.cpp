/*
 * Holds only the abstract-class macro for UAnimNotify_TroupeBP.
 */
#include "AnimNotify_TroupeBP.h"

IMPLEMENT_ABSTRACT_CLASS(UAnimNotify_TroupeBP);
