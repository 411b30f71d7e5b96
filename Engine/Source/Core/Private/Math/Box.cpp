/*
 * Transforms axis-aligned boxes: forward by moving the centre and recomputing the extent, inverse
 * by moving all eight corners and enclosing them. Invalid boxes give a default-constructed box.
 */
#include "Math/Box.h"

#include "BoundsMath.h"
#include "Math/Transform.h"

using BwMathPrivate::TransformExtent;

template <typename T>
TBox<T> TBox<T>::TransformBy(const TMatrix<T>& M) const
{
	if (!IsValid)
	{
		return TBox();
	}
	const TVector<T> NewCenter = M.TransformPosition(GetCenter()).XYZ();
	const TVector<T> NewExtent = TransformExtent(M, GetExtent());
	return TBox(NewCenter - NewExtent, NewCenter + NewExtent);
}

template <typename T>
TBox<T> TBox<T>::TransformBy(const FTransform& M) const
{
	return TransformBy(TMatrix<T>(M.ToMatrixWithScale()));
}

template <typename T>
TBox<T> TBox<T>::InverseTransformBy(const FTransform& M) const
{
	if (!IsValid)
	{
		return TBox();
	}
	TBox Result;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// Bits 0, 1 and 2 pick Max or Min on X, Y and Z: corner 5 is Max.X, Min.Y, Max.Z.
		const FVector P((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z);
		Result += TVector<T>(M.InverseTransformPosition(P));
	}
	return Result;
}

template struct TBox<float>;
template struct TBox<double>;
