// The Troupe plugin's log category. Any thread.
#pragma once

#include "Logging/LogMacros.h"

DECLARE_LOG_CATEGORY_EXTERN(LogTroupe, Log, All);
