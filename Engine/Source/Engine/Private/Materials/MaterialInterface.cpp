/*
 * Registers the abstract material interface class and defaults its constructor.
 */
#include "Materials/MaterialInterface.h"

IMPLEMENT_ABSTRACT_CLASS(UMaterialInterface);

UMaterialInterface::UMaterialInterface() = default;
