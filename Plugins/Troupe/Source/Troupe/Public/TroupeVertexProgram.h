// The Troupe vertex shader's position path in C++: what TroupeVertexFactory.ush computes for one vertex of one draw
// instance, read from the same bound data (the factory's declared streams, the "TroupeAC", "TroupeVertexFetch"
// and "TroupeVF" blocks and their views). The Null back end rasterises nothing, so tests run this to see where a
// draw puts its vertices; the GL tests hold the GLSL program to it. Rendering side, read-only.
#pragma once

#include "CoreMinimal.h"
#include "Math/Vector.h"
#include "TroupeShaderParameters.h"

class FTroupeVertexFactory;

class FTroupeVertexProgram
{
public:
	// InstanceBlock: the draw's "TroupeVF" block.
	FTroupeVertexProgram(const FTroupeVertexFactory& InFactory, const FTroupeVertexFactoryParameters& InInstanceBlock);

	struct FResult
	{
		FVector3f Position;
		FVector3f PrevPosition;
	};
	// Vertex is the index the index buffer names; false when the factory lacks its blocks.
	bool Run(uint32 Vertex, uint32 DrawInstance, FResult& Out) const;

private:
	const FTroupeVertexFactory& Factory;
	FTroupeVertexFactoryParameters InstanceBlock;
};
