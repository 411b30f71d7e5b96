/*
 * Holds just the IMPLEMENT_CLASS line for the Niagara effect notify.
 */
#include "AnimNotify_PlayNiagaraEffect.h"

IMPLEMENT_CLASS(UAnimNotify_PlayNiagaraEffect);
