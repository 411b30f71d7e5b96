/*
 * Defines the function library base as an abstract class, adding no behaviour here.
 */
#include "Kismet/BlueprintFunctionLibrary.h"

IMPLEMENT_ABSTRACT_CLASS(UBlueprintFunctionLibrary);
