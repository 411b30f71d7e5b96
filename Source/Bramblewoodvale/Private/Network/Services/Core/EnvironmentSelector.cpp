/*
 * Holds nothing but the class registration for UEnvironmentSelector.
 */
#include "Network/Services/Core/EnvironmentSelector.h"

IMPLEMENT_CLASS(UEnvironmentSelector);
