/*
 * Registers two abstract settings bases; a section name is the object's runtime class name, so a
 * subclass needs no override.
 */
#include "Engine/DeveloperSettings.h"

#include "Engine/DeveloperSettingsBackedByCVars.h"

IMPLEMENT_ABSTRACT_CLASS(UDeveloperSettings);
IMPLEMENT_ABSTRACT_CLASS(UDeveloperSettingsBackedByCVars);

UDeveloperSettings::UDeveloperSettings() = default;

std::string UDeveloperSettings::GetSectionName() const
{
	return GetClass()->GetName();
}

UDeveloperSettingsBackedByCVars::UDeveloperSettingsBackedByCVars() = default;
