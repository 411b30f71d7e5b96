/*
 * Registers the subsystem base class, whose world is whatever its outer reports.
 */
#include "Subsystems/Subsystem.h"

IMPLEMENT_ABSTRACT_CLASS(USubsystem);

USubsystem::USubsystem() = default;

UWorld* USubsystem::GetWorld() const
{
	UObject* Outer = GetOuter();
	return Outer ? Outer->GetWorld() : nullptr;
}
