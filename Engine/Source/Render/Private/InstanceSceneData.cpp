/*
 * Converts transforms between matrix, compact and shader layouts, and guards the per-instance data
 * of a primitive. Writers call BeginWriteAccess, fill the arrays through the returned view and
 * close with EndWriteAccess under the same tag, which raises Revision. Bounds lookups serve both
 * shared and per-instance bounds, and UseGPUScene tells whether the GPU scene path is on.
 */
#include "InstanceSceneData.h"

#include "HAL/IConsoleManager.h"

namespace
{
TAutoConsoleVariable<int32> CVarGPUScene(TEXT("r.GPUScene"), 1,
	TEXT("1: the scene keeps per-primitive instance data and culls instances per view; 0: instanced primitives use their own path."));
} // namespace

FRenderTransform::FRenderTransform(const FMatrix44f& Matrix)
{
	for (int32 Row = 0; Row < 3; ++Row)
	{
		// The fourth column isn't stored, so only affine matrices, whose fourth column is 0, 0, 0,
		// 1, survive the trip through this type.
		TransformRows[Row] = FVector3f(Matrix.M[Row][0], Matrix.M[Row][1], Matrix.M[Row][2]);
	}
	Origin = FVector3f(Matrix.M[3][0], Matrix.M[3][1], Matrix.M[3][2]);
}

FMatrix44f FRenderTransform::ToMatrix44f() const
{
	FMatrix44f Matrix;
	for (int32 Row = 0; Row < 3; ++Row)
	{
		Matrix.M[Row][0] = TransformRows[Row].X;
		Matrix.M[Row][1] = TransformRows[Row].Y;
		Matrix.M[Row][2] = TransformRows[Row].Z;
		Matrix.M[Row][3] = 0.0f;
	}
	Matrix.M[3][0] = Origin.X;
	Matrix.M[3][1] = Origin.Y;
	Matrix.M[3][2] = Origin.Z;
	// Together with the zeros above, this restores the fourth column of an affine matrix.
	Matrix.M[3][3] = 1.0f;
	return Matrix;
}

void FRenderTransform::ToShaderRows(float (&Out)[12]) const
{
	// Column c of the shader's 3x4 is the c-th component of every row: world = rows * (local, 1).
	for (int32 Column = 0; Column < 3; ++Column)
	{
		// The rows are transposed and the origin becomes the fourth value of each shader row: an
		// origin of (10, 20, 30) lands in Out[3], Out[7] and Out[11].
		Out[Column * 4 + 0] = TransformRows[0][Column];
		Out[Column * 4 + 1] = TransformRows[1][Column];
		Out[Column * 4 + 2] = TransformRows[2][Column];
		Out[Column * 4 + 3] = Origin[Column];
	}
}

FInstanceSceneDataBuffers::FWriteView FInstanceSceneDataBuffers::BeginWriteAccess(FInstanceDataAccessTag Tag)
{
	// An overlapping begin is reported but still goes ahead, and the new tag replaces the open
	// one. The earlier writer's end call then fails the tag check if its tag differs.
	ensureMsgf(!bWriting, "Instance scene data: write access %u begun while %u is open", Tag.Value, WritingTag);
	bWriting = true;
	WritingTag = Tag.Value;
	return FWriteView{PrimitiveToRelativeWorld, PrevPrimitiveToRelativeWorld, InstanceToPrimitiveRelative, PrevInstanceToPrimitiveRelative,
		InstanceCustomData, InstanceLocalBounds, NumCustomDataFloats, bHasPrevTransforms, bHasPerInstanceLocalBounds};
}

void FInstanceSceneDataBuffers::EndWriteAccess(FInstanceDataAccessTag Tag)
{
	// A mismatched end leaves the open access and Revision untouched.
	if (!ensureMsgf(bWriting && WritingTag == Tag.Value, "Instance scene data: write access %u ended without being begun", Tag.Value))
	{
		return;
	}
	bWriting = false;
	// Raised once per finished write, so readers can tell from the number whether to fetch the
	// data again.
	++Revision;
}

FRenderBounds FInstanceSceneDataBuffers::GetInstanceLocalBounds(int32 InstanceIndex) const
{
	// No stored bounds give a default FRenderBounds. With per-instance bounds a valid index picks
	// its own entry; shared bounds, or an index out of range, give the first entry.
	if (InstanceLocalBounds.empty())
	{
		return FRenderBounds();
	}
	if (bHasPerInstanceLocalBounds && InstanceIndex >= 0 && static_cast<size_t>(InstanceIndex) < InstanceLocalBounds.size())
	{
		return InstanceLocalBounds[static_cast<size_t>(InstanceIndex)];
	}
	return InstanceLocalBounds.front();
}

bool UseGPUScene(EShaderPlatform Platform, ERHIFeatureLevel FeatureLevel)
{
	// Both conditions must hold. The console variable is read on each call, so callers that need
	// one answer throughout a frame have to keep it.
	return FeatureLevel >= ERHIFeatureLevel::SM5 && CVarGPUScene.GetValueOnAnyThread() != 0;
}
