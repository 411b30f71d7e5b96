#include "AnimNotify_TroupeBP.h"

IMPLEMENT_CLASS(UAnimNotify_TroupeBP);
