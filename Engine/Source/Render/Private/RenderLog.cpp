/*
 * Defines the LogRender category that the renderer's sources log to.
 */
#include "RenderLog.h"

DEFINE_LOG_CATEGORY(LogRender);
