// Conversions between the store's single-precision values and the double-precision FTransform, and the
// frame arithmetic shared by playback. Pure functions; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Transform3f.h"
#include "Math/Vector.h"

#include <cmath>
#include <limits>

namespace TroupeMath
{
inline FQuat4f ToQuat4f(const FQuat& Q)
{
	return FQuat4f(static_cast<float>(Q.X), static_cast<float>(Q.Y), static_cast<float>(Q.Z), static_cast<float>(Q.W));
}

inline FTransform3f ToTransform3f(const FTransform& T)
{
	return FTransform3f(ToQuat4f(T.GetRotation()), FVector3f(T.GetTranslation()), FVector3f(T.GetScale3D()));
}

inline FTransform ToTransform(const FTransform3f& T)
{
	return FTransform(FQuat(T.GetRotation()), FVector(T.GetTranslation()), FVector(T.GetScale3D()));
}

// trunc(float(Frequency) * Time) as a frame offset, clamped to the sequence's frames [0, FrameCount - 1]; a NaN
// time gives 0.
inline int32 FrameOffset(int32 Frequency, float Time, int32 FrameCount)
{
	const float Product = static_cast<float>(Frequency) * Time;
	if (!(Product > 0.0f) || FrameCount <= 1)
	{
		return 0;
	}
	const float Last = static_cast<float>(FrameCount - 1);
	// Positive and below Last here, so the conversion truncates exactly as trunc would, without the library call.
	return Product >= Last ? FrameCount - 1 : static_cast<int32>(Product);
}
} // namespace TroupeMath
