// Planes as X*x + Y*y + Z*z = W (unit normal XYZ, distance W from the origin along it): FPlane (double) and
// FPlane4f (float). PlaneDot is positive on the side the normal points to. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/Vector.h"

#include <cmath>

template <typename T>
struct TPlane : public TVector<T>
{
	T W = 0;

	constexpr TPlane() = default;
	constexpr TPlane(T InX, T InY, T InZ, T InW) : TVector<T>(InX, InY, InZ), W(InW) {}
	constexpr explicit TPlane(EForceInit) {}
	constexpr TPlane(const TVector<T>& InNormal, T InW) : TVector<T>(InNormal), W(InW) {}
	// Through InBase with unit normal InNormal.
	constexpr TPlane(const TVector<T>& InBase, const TVector<T>& InNormal) : TVector<T>(InNormal), W(InBase | InNormal) {}
	// Through three points, normal by the left-hand winding A -> B -> C ((B - A) ^ (C - A)).
	TPlane(const TVector<T>& A, const TVector<T>& B, const TVector<T>& C)
		: TVector<T>(((B - A) ^ (C - A)).GetSafeNormal()), W(A | static_cast<const TVector<T>&>(*this))
	{
	}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TPlane(const TPlane<U>& P) : TVector<T>(T(P.X), T(P.Y), T(P.Z)), W(T(P.W))
	{
	}

	constexpr const TVector<T>& GetNormal() const { return *this; }
	constexpr TVector<T> GetOrigin() const { return GetNormal() * W; }
	constexpr T PlaneDot(const TVector<T>& P) const { return this->X * P.X + this->Y * P.Y + this->Z * P.Z - W; }
	bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
	{
		const T SquareSum = this->SizeSquared();
		if (SquareSum > Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			this->X *= Scale;
			this->Y *= Scale;
			this->Z *= Scale;
			W *= Scale;
			return true;
		}
		return false;
	}
	constexpr TPlane Flip() const { return {-this->X, -this->Y, -this->Z, -W}; }
	bool Equals(const TPlane& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return TVector<T>::Equals(V, Tolerance) && std::abs(W - V.W) <= Tolerance;
	}
	constexpr bool operator==(const TPlane& V) const { return TVector<T>::operator==(V) && W == V.W; }
	constexpr bool operator!=(const TPlane& V) const { return !(*this == V); }
};
