// The Troupe vertex shader's position path in C++: what TroupeVertexFactory.ush computes for one vertex of one draw
// instance, read from the same bound data (the factory's declared streams, the "TroupeAC" and "TroupeVertexFetch"
// blocks, and either the "TroupeVF" block of a per-view draw or the scene's instance tables of a GPU-scene draw).
// The Null back end rasterises nothing, so tests run this to see where a draw puts its vertices; the GL tests hold
// the GLSL program to it. Rendering side, read-only.
#pragma once

#include "CoreMinimal.h"
#include "Math/Vector.h"
#include "TroupeShaderParameters.h"

class FPrimitiveSceneInfo;
class FScene;
class FTroupeVertexFactory;

class FTroupeVertexProgram
{
public:
	// Where a GPU-scene draw finds its instances: the scene's uploaded tables and the primitive's place in them
	// (what the shader reads from "GPUScene_*" and the "Primitive" block).
	struct FSceneInstances
	{
		const FRHIShaderResourceView* Transforms = nullptr;
		const FRHIShaderResourceView* PrevTransforms = nullptr;
		const FRHIShaderResourceView* CustomData = nullptr;
		uint32 InstanceSceneDataOffset = 0;
		uint32 InstanceCustomDataOffset = 0;
		uint32 NumCustomDataFloats = 0;

		// The scene's tables as last uploaded, for the primitive Info.
		static FSceneInstances FromScene(const FScene& Scene, const FPrimitiveSceneInfo& Info);
	};

	// Per-view draws; InstanceBlock: the draw's "TroupeVF" block.
	FTroupeVertexProgram(const FTroupeVertexFactory& InFactory, const FTroupeVertexFactoryParameters& InInstanceBlock);
	// GPU-scene draws.
	FTroupeVertexProgram(const FTroupeVertexFactory& InFactory, const FSceneInstances& InSceneInstances);

	struct FResult
	{
		FVector3f Position;
		FVector3f PrevPosition;
	};
	// Vertex is the index the index buffer names. Instance is the draw instance of a per-view draw, the scene
	// instance index of a GPU-scene draw. False when the factory lacks its blocks.
	bool Run(uint32 Vertex, uint32 Instance, FResult& Out) const;

private:
	const FTroupeVertexFactory& Factory;
	bool bSceneInstances = false;
	FTroupeVertexFactoryParameters InstanceBlock;
	FSceneInstances SceneInstances;
};
