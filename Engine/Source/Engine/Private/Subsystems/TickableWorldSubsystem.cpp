/*
 * Registers the abstract tickable world subsystem and defaults its constructor.
 */
#include "Subsystems/TickableWorldSubsystem.h"

IMPLEMENT_ABSTRACT_CLASS(UTickableWorldSubsystem);

UTickableWorldSubsystem::UTickableWorldSubsystem() = default;
