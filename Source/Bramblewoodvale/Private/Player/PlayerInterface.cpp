/*
 * Provides the implementation half of the interface and adds no behaviour.
 */
#include "Player/PlayerInterface.h"

IMPLEMENT_INTERFACE(UPlayerInterface);
