/*
 * Builds bounding spheres from points, transforms them and merges them; under uneven scale the
 * radius follows the largest axis.
 */
#include "Math/Sphere.h"

#include "BoundsMath.h"
#include "Math/Box.h"
#include "Math/Transform.h"

using BwMathPrivate::MaxAxisScale;

template <typename T>
TSphere<T>::TSphere(const TVector<T>* Points, int32 Count)
{
	if (Count <= 0)
	{
		return;
	}
	const TBox<T> Box(Points, Count);
	// The box centre encloses all points in two passes, though not always with the smallest
	// sphere.
	Center = Box.GetCenter();
	T MaxDistSquared = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		MaxDistSquared = FMath::Max(MaxDistSquared, TVector<T>::DistSquared(Points[Index], Center));
	}
	W = std::sqrt(MaxDistSquared);
}

template <typename T>
TSphere<T> TSphere<T>::TransformBy(const TMatrix<T>& M) const
{
	return TSphere(M.TransformPosition(Center).XYZ(), W * MaxAxisScale(M));
}

template <typename T>
TSphere<T> TSphere<T>::TransformBy(const FTransform& M) const
{
	return TSphere(TVector<T>(M.TransformPosition(FVector(Center))), W * T(M.GetMaximumAxisScale()));
}

template <typename T>
TSphere<T>& TSphere<T>::operator+=(const TSphere& Other)
{
	// A zero radius counts as empty, so its centre is dropped too.
	if (W == T(0))
	{
		*this = Other;
		return *this;
	}
	const TVector<T> ToOther = Other.Center - Center;
	const T Dist = ToOther.Size();
	if (Dist + Other.W <= W)
	{
		return *this;
	}
	if (Dist + W <= Other.W)
	{
		*this = Other;
		return *this;
	}
	const T NewRadius = (Dist + W + Other.W) * T(0.5);
	// Dist is not zero here, since concentric spheres returned above. Two unit spheres 4 apart
	// give radius 3 and move the centre by 2.
	Center = Center + ToOther * ((NewRadius - W) / Dist);
	W = NewRadius;
	return *this;
}

template struct TSphere<float>;
template struct TSphere<double>;
