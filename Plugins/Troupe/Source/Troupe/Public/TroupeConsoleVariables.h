// The Troupe module's globals: the console variables (registered while the program loads, as references to these
// values), the per-frame transition budget and the inverse cluster cell size. Game thread.
#pragma once

#include "CoreTypes.h"

extern bool GTroupeDisableTransition;
extern bool GTroupeDisableTransitionGeneration;
extern bool GTroupeForcePerInstanceLocalBounds;
extern bool GTroupeCallAnimNotifies;
extern float GTroupeClusterCellSize;
extern bool GTroupeDisableFrustumCull;
extern bool GTroupeDisableGridCull;
extern bool GTroupeDisableSectionsUnification;
extern float GTroupeDistanceScale;
extern bool GTroupeFlatInstaneRun;
extern float GTroupeLocalBoundUpdateInterval;
extern int32 GTroupeNumInstancePerGridCell;
extern bool GTroupeUseStaticDrawList;

// Transitions generated in the current engine frame across all collections; 0 at every frame start.
extern int32 TransitionsGeneratedThisFrame;
// 1 / "troupe.ClusterCellSize" (computed in single precision) when that is above 0, else 0; rewritten before every
// post-actor-tick update.
extern double InvClusterCellSize;
