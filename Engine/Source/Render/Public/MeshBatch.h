// A mesh batch: what a proxy asks the renderer to draw (a vertex factory, a material, a primitive type and one or
// more elements, each a run of indices with its instance count). Made on the rendering side by proxies, through
// the mesh element collector (dynamic batches, one frame) or the static draw interface (cached batches).
#pragma once

#include "CoreMinimal.h"
#include "RHIDefinitions.h"

#include <vector>

class FMaterialRenderProxy;
class FRHIBuffer;
class FRHIUniformBuffer;
class FVertexFactory;

enum EPrimitiveIdMode : uint8
{
	// The primitive's own uniform buffer, set up by the scene.
	PrimID_FromPrimitiveSceneInfo,
	// Data the proxy built for this draw (its own uniform buffer in the element).
	PrimID_DynamicPrimitiveShaderData,
};

// Depth priority groups: the world and the foreground (drawn over the world).
enum ESceneDepthPriorityGroup : uint8
{
	SDPG_World,
	SDPG_Foreground,
};

struct FMeshBatchElement
{
	// The primitive's uniform block; null means the proxy's own (set up by the scene).
	const FRHIUniformBuffer* PrimitiveUniformBuffer = nullptr;
	const FRHIBuffer* IndexBuffer = nullptr;
	uint32 FirstIndex = 0;
	uint32 NumPrimitives = 0;
	uint32 NumInstances = 1;
	uint32 BaseVertexIndex = 0;
	uint32 MinVertexIndex = 0;
	uint32 MaxVertexIndex = 0;
	// Free for the vertex factory's element bindings (the default binds it as an FRHIUniformBuffer).
	const void* UserData = nullptr;
	int32 UserIndex = -1;
	EPrimitiveIdMode PrimitiveIdMode = PrimID_FromPrimitiveSceneInfo;

	// Instanced drawing from the scene's per-primitive instance data (only when the scene uses it).
	bool bFetchInstanceCountFromScene = false;
	// Each view culls the instances and keeps only those whose screen size lies in [MinScreenSize, MaxScreenSize).
	bool bForceInstanceCulling = false;
	bool bPreserveInstanceOrder = false;
	// {First, Last} pairs (inclusive) of instance indices drawn; null for every instance of the primitive.
	const uint32* InstanceRuns = nullptr;
	uint32 NumInstanceRuns = 0;
	uint32 InstancedLODIndex = 0;
	float MinScreenSize = 0.0f;
	// 0 means no upper limit.
	float MaxScreenSize = 0.0f;
};

struct FMeshBatch
{
	FMeshBatch() : Elements(1) {}

	std::vector<FMeshBatchElement> Elements;
	const FVertexFactory* VertexFactory = nullptr;
	const FMaterialRenderProxy* MaterialRenderProxy = nullptr;
	EPrimitiveType Type = EPrimitiveType::PT_TriangleList;
	// Mirrored geometry: the opposite faces are culled.
	bool ReverseCulling = false;
	bool bDisableBackfaceCulling = false;
	uint8 DepthPriorityGroup = SDPG_World;
	bool bUseForMaterial = true;
	bool bUseForDepthPass = true;
	bool bUseAsOccluder = false;
	bool CastShadow = true;
	bool bWireframe = false;
	bool bCanApplyViewModeOverrides = false;
	bool bUseWireframeSelectionColoring = false;
	bool bSelectable = false;
	bool bUseSelectionOutline = false;
	int8 LODIndex = 0;
	uint8 SegmentIndex = 0;

	uint64 GetNumPrimitives() const;
	bool IsValid() const { return VertexFactory != nullptr && !Elements.empty(); }
};
