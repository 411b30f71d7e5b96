/*
 * Registers the subsystem class and limits it to game and PIE worlds.
 */
#include "TroupeWorldSubsystem.h"

IMPLEMENT_CLASS(UTroupeWorldSubsystem);

bool UTroupeWorldSubsystem::DoesSupportWorldType(EWorldType::Type WorldType) const
{
	return WorldType == EWorldType::Game || WorldType == EWorldType::PIE;
}
