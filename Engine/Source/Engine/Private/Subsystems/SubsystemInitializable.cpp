/*
 * Registers the subsystem initializable interface with the object system.
 */
#include "Subsystems/SubsystemInitializable.h"

IMPLEMENT_INTERFACE(USubsystemInitializable);
