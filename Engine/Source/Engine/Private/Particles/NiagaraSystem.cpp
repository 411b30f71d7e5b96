/*
 * Registers the particle system asset class with the object system.
 */
#include "Particles/NiagaraSystem.h"

IMPLEMENT_CLASS(UNiagaraSystem);
