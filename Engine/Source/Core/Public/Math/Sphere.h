// Spheres: FSphere (double) and FSphere3f (float): Center and radius W. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/Vector.h"

#include <vector>

template <typename T>
struct TSphere
{
	using FReal = T;
	TVector<T> Center;
	T W = 0;

	constexpr TSphere() = default;
	constexpr explicit TSphere(EForceInit) {}
	constexpr TSphere(const TVector<T>& InCenter, T InW) : Center(InCenter), W(InW) {}
	// A bounding sphere of the points (centre of their box, radius to the farthest point).
	TSphere(const TVector<T>* Points, int32 Count);
	explicit TSphere(const std::vector<TVector<T>>& Points) : TSphere(Points.data(), static_cast<int32>(Points.size())) {}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TSphere(const TSphere<U>& S) : Center(TVector<T>(S.Center)), W(T(S.W))
	{
	}

	bool Equals(const TSphere& Sphere, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return Center.Equals(Sphere.Center, Tolerance) && std::abs(W - Sphere.W) <= Tolerance;
	}
	// Sphere entirely inside this one.
	bool IsInside(const TSphere& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		if (W < Other.W - Tolerance)
		{
			return false;
		}
		return (Center - Other.Center).SizeSquared() <= FMath::Square(W - Other.W + Tolerance);
	}
	bool IsInside(const TVector<T>& In, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return (Center - In).SizeSquared() <= FMath::Square(W + Tolerance);
	}
	bool Intersects(const TSphere& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return (Center - Other.Center).SizeSquared() <= FMath::Square(FMath::Max(T(0), Other.W + W + Tolerance));
	}
	T GetVolume() const { return T(4.0 / 3.0 * UE_DOUBLE_PI) * W * W * W; }
	TSphere TransformBy(const TMatrix<T>& M) const;
	TSphere TransformBy(const FTransform& M) const;
	// The smallest sphere holding both.
	TSphere& operator+=(const TSphere& Other);
	TSphere operator+(const TSphere& Other) const { return TSphere(*this) += Other; }
};

extern template struct TSphere<float>;
extern template struct TSphere<double>;
