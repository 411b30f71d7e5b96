// The log category of the archive code (corrupt counts, bad headers, custom-version registration). Private.
#pragma once

#include "Logging/LogMacros.h"

DECLARE_LOG_CATEGORY_EXTERN(LogSerialization, Log, All);
