// Shared by the bounds types: how a matrix grows a box and scales a sphere.
#pragma once

#include "Math/Matrix.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"

#include <cmath>

namespace BwMathPrivate
{
// Half-size of the box around a transformed box: each axis row in absolute value, weighted by the extent.
template <typename T>
inline TVector<T> TransformExtent(const TMatrix<T>& M, const TVector<T>& Extent)
{
	TVector<T> Result(0, 0, 0);
	for (int32 Row = 0; Row < 3; ++Row)
	{
		Result += TVector<T>(std::abs(M.M[Row][0]), std::abs(M.M[Row][1]), std::abs(M.M[Row][2])) * Extent[Row];
	}
	return Result;
}

template <typename T>
inline T MaxAxisScale(const TMatrix<T>& M)
{
	T MaxSquared = 0;
	for (int32 Row = 0; Row < 3; ++Row)
	{
		MaxSquared = FMath::Max(MaxSquared, M.M[Row][0] * M.M[Row][0] + M.M[Row][1] * M.M[Row][1] + M.M[Row][2] * M.M[Row][2]);
	}
	return std::sqrt(MaxSquared);
}
} // namespace BwMathPrivate
