// Layouts of the uniform blocks the Troupe vertex shaders read, registered under their shader names while the
// program loads: "TroupeAC" (one per animation collection), "TroupeVertexFetch" (one per collection mesh LOD) and
// "TroupeVF" (per-instance buffers of a draw). Filled on the rendering side.
#pragma once

#include "CoreTypes.h"
#include "GpuBufferView.h"

// Uniform blocks are laid out in 16-byte rows.
struct alignas(16) FTroupeAnimCollectionUniformParams
{
	uint32 BoneCount = 0;
	uint32 CurveCount = 0;
	uint32 FrameCountSequences = 0;
	uint32 MaxTransitionPose = 0;
	// "Buffer<float4>": 3 elements per matrix.
	FRHIShaderResourceView* AnimationBuffer = nullptr;
	// "Buffer<float>", or the placeholder view without curves.
	FRHIShaderResourceView* CurveBuffer = nullptr;
};
static_assert(sizeof(FTroupeAnimCollectionUniformParams) == 32);

struct alignas(16) FTroupeMeshVertexFetchParams
{
	uint32 ColorIndexMask = 0;
	uint32 NumTexCoords = 0;
	uint32 NumBoneInfluence = 0;
	uint32 Unused1 = 0;
	FRHIShaderResourceView* VF_TexCoordBuffer = nullptr;
	FRHIShaderResourceView* VF_PositionBuffer = nullptr;
	FRHIShaderResourceView* VF_PackedTangentsBuffer = nullptr;
	FRHIShaderResourceView* VF_ColorComponentsBuffer = nullptr;
	FRHIShaderResourceView* VF_BoneWeights = nullptr;
	FRHIShaderResourceView* VF_BoneIndices = nullptr;
};
static_assert(sizeof(FTroupeMeshVertexFetchParams) == 64);

struct alignas(16) FTroupeVertexFactoryParameters
{
	uint32 NumCustomDataFloats = 0;
	uint32 InstanceOffset = 0;
	FRHIShaderResourceView* Instance_Transforms = nullptr;
	FRHIShaderResourceView* Instance_AnimationFrameIndices = nullptr;
	FRHIShaderResourceView* Instance_CustomData = nullptr;
	FRHIShaderResourceView* Instance_DataIndex = nullptr;
};
static_assert(sizeof(FTroupeVertexFactoryParameters) == 48);
