// The scene renderer behind FRendererModule: draws one view family into its render target (visibility, LOD and
// instance culling, opaque then translucent) and returns what it drew. Rendering side only.
#pragma once

#include "RendererModule.h"

class FRHICommandListImmediate;
class FSceneViewFamily;

// Broadcasts the pre-render delegates, draws every view of Family, then the post-render delegates.
FRenderStats RenderSceneViewFamily(FRHICommandListImmediate& RHICmdList, FSceneViewFamily& Family);
