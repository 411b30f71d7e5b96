// Per-primitive instance data the scene keeps for primitives drawn as many instances (its GPU-scene path): the
// primitive's transform, each instance's transform relative to it, optional custom floats per instance and local
// bounds, and (for primitives that declare them) the previous frame's instance transforms with the primitive's
// previous transform, from which the scene uploads every instance's previous world transform for motion. A proxy
// owns one and registers it; it writes it inside a write access on the rendering side, and the scene uploads what
// changed before the next render. UseGPUScene tells whether the scene offers this path at all (console variable
// "r.GPUScene"); without it proxies take their own instancing path.
#pragma once

#include "CoreMinimal.h"
#include "Math/Box.h"
#include "RHIDefinitions.h"

#include <vector>

// A 3x4 affine transform in float, rows X, Y, Z axes and the origin (row-vector convention).
struct FRenderTransform
{
	FVector3f TransformRows[3] = {FVector3f(1.0f, 0.0f, 0.0f), FVector3f(0.0f, 1.0f, 0.0f), FVector3f(0.0f, 0.0f, 1.0f)};
	FVector3f Origin = FVector3f(0.0f, 0.0f, 0.0f);

	FRenderTransform() = default;
	explicit FRenderTransform(const FMatrix44f& Matrix);
	explicit FRenderTransform(const FMatrix& Matrix) : FRenderTransform(FMatrix44f(Matrix)) {}
	FMatrix44f ToMatrix44f() const;
	// The 12 floats the shader reads: three float4 columns (axis components and the origin component).
	void ToShaderRows(float (&Out)[12]) const;
};

struct FRenderBounds
{
	FVector3f Min = FVector3f(0.0f, 0.0f, 0.0f);
	FVector3f Max = FVector3f(0.0f, 0.0f, 0.0f);

	FRenderBounds() = default;
	FRenderBounds(const FVector3f& InMin, const FVector3f& InMax) : Min(InMin), Max(InMax) {}
	explicit FRenderBounds(const FBox& Box) : Min(FVector3f(Box.Min)), Max(FVector3f(Box.Max)) {}
	FVector3f GetCenter() const { return (Min + Max) * 0.5f; }
	FVector3f GetExtent() const { return (Max - Min) * 0.5f; }
};

// An access tag: writers name the same tag for begin and end, so unmatched accesses are caught.
struct FInstanceDataAccessTag
{
	uint32 Value = 0;
	explicit FInstanceDataAccessTag(uint32 InValue) : Value(InValue) {}
};

class FInstanceSceneDataBuffers
{
public:
	struct FWriteView
	{
		FMatrix& PrimitiveToRelativeWorld;
		// What the previous transforms are relative to.
		FMatrix& PrevPrimitiveToRelativeWorld;
		std::vector<FRenderTransform>& InstanceToPrimitiveRelative;
		std::vector<FRenderTransform>& PrevInstanceToPrimitiveRelative;
		std::vector<float>& InstanceCustomData;
		std::vector<FRenderBounds>& InstanceLocalBounds;
		int32& NumCustomDataFloats;
		bool& bHasPrevTransforms;
		bool& bHasPerInstanceLocalBounds;
	};

	// Rendering side. Nested or unmatched accesses are refused (ensure) and change nothing.
	FWriteView BeginWriteAccess(FInstanceDataAccessTag Tag);
	void EndWriteAccess(FInstanceDataAccessTag Tag);

	int32 GetNumInstances() const { return static_cast<int32>(InstanceToPrimitiveRelative.size()); }
	const FMatrix& GetPrimitiveToWorld() const { return PrimitiveToRelativeWorld; }
	const FMatrix& GetPrevPrimitiveToWorld() const { return PrevPrimitiveToRelativeWorld; }
	const std::vector<FRenderTransform>& GetInstanceTransforms() const { return InstanceToPrimitiveRelative; }
	const std::vector<FRenderTransform>& GetPrevInstanceTransforms() const { return PrevInstanceToPrimitiveRelative; }
	const std::vector<float>& GetInstanceCustomData() const { return InstanceCustomData; }
	int32 GetNumCustomDataFloats() const { return NumCustomDataFloats; }
	// One box per instance, or one box for all (or none).
	const std::vector<FRenderBounds>& GetInstanceLocalBounds() const { return InstanceLocalBounds; }
	FRenderBounds GetInstanceLocalBounds(int32 InstanceIndex) const;
	bool HasPrevTransforms() const { return bHasPrevTransforms; }
	// Previous transforms the scene uploads: declared, written, and one per instance. Otherwise every instance's
	// previous world transform is its current one (it stands still).
	bool UsesPrevTransforms() const
	{
		return bDeclaresPrevTransforms && bHasPrevTransforms &&
			PrevInstanceToPrimitiveRelative.size() == InstanceToPrimitiveRelative.size();
	}
	bool HasPerInstanceLocalBounds() const { return bHasPerInstanceLocalBounds; }
	// Moves with every completed write access; the scene uploads again when it changed.
	uint64 GetRevision() const { return Revision; }
	bool IsBeingWritten() const { return bWriting; }

	// Flags a proxy declares when it registers the buffers.
	bool bDeclaresCustomData = false;
	bool bDeclaresPrevTransforms = false;
	bool bDeclaresLocalBounds = false;

private:
	FMatrix PrimitiveToRelativeWorld;
	FMatrix PrevPrimitiveToRelativeWorld;
	std::vector<FRenderTransform> InstanceToPrimitiveRelative;
	std::vector<FRenderTransform> PrevInstanceToPrimitiveRelative;
	std::vector<float> InstanceCustomData;
	std::vector<FRenderBounds> InstanceLocalBounds;
	int32 NumCustomDataFloats = 0;
	bool bHasPrevTransforms = false;
	bool bHasPerInstanceLocalBounds = false;
	bool bWriting = false;
	uint32 WritingTag = 0;
	uint64 Revision = 0;
};

// Whether the scene offers per-primitive instance data for this platform ("r.GPUScene", default on).
bool UseGPUScene(EShaderPlatform Platform, ERHIFeatureLevel FeatureLevel);
