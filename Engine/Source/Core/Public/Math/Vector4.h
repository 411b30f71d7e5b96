// 4-vectors: FVector4f (float, shader parameters, colours as vectors) and FVector4 (double, homogeneous
// coordinates). Plain values; any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"

#include <fmt/printf.h>

#include <cmath>
#include <string>
#include <type_traits>

// Holds four floating-point components and provides arithmetic on all of them beside helpers that
// treat XYZ as a 3D vector and leave W out. Component-wise operators, Equals, Size and Dot4
// include W, whereas Size3, Dot3, the cross product and GetSafeNormal do not read it. Callers
// therefore have to pick the variant that matches what W means for their data. Compound
// assignments are built on the plain operators.
template <typename T>
struct TVector4
{
	static_assert(std::is_floating_point_v<T>);
	using FReal = T;
	T X = 0;
	T Y = 0;
	T Z = 0;
	T W = 0;

	constexpr TVector4() = default;
	// W defaults to 1 here but to 0 in a default-constructed vector. Since this constructor is
	// implicit, a braced list of three values also gets W = 1.
	constexpr TVector4(T InX, T InY, T InZ, T InW = T(1)) : X(InX), Y(InY), Z(InZ), W(InW) {}
	constexpr explicit TVector4(EForceInit) {}
	template <typename U>
	constexpr explicit TVector4(const TVector<U>& V, T InW = T(1)) : X(T(V.X)), Y(T(V.Y)), Z(T(V.Z)), W(InW)
	{
	}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TVector4(const TVector4<U>& V) : X(T(V.X)), Y(T(V.Y)), Z(T(V.Z)), W(T(V.W))
	{
	}
	// ZW.X lands in Z and ZW.Y in W.
	constexpr TVector4(const TVector2<T>& XY, const TVector2<T>& ZW) : X(XY.X), Y(XY.Y), Z(ZW.X), W(ZW.Y) {}
	constexpr explicit TVector4(const FLinearColor& Color);

	// Indices 0 to 2 pick X, Y and Z; any other value falls through to W without a range check.
	constexpr T& operator[](int32 Index) { return Index == 0 ? X : (Index == 1 ? Y : (Index == 2 ? Z : W)); }
	constexpr T operator[](int32 Index) const { return Index == 0 ? X : (Index == 1 ? Y : (Index == 2 ? Z : W)); }
	// W is summed as well: adding two vectors with W = 1 gives W = 2.
	constexpr TVector4 operator+(const TVector4& V) const { return {X + V.X, Y + V.Y, Z + V.Z, W + V.W}; }
	constexpr TVector4 operator-(const TVector4& V) const { return {X - V.X, Y - V.Y, Z - V.Z, W - V.W}; }
	constexpr TVector4 operator*(const TVector4& V) const { return {X * V.X, Y * V.Y, Z * V.Z, W * V.W}; }
	constexpr TVector4 operator/(const TVector4& V) const { return {X / V.X, Y / V.Y, Z / V.Z, W / V.W}; }
	constexpr TVector4 operator-() const { return {-X, -Y, -Z, -W}; }
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector4 operator*(U S) const
	{
		return {X * T(S), Y * T(S), Z * T(S), W * T(S)};
	}
	// Dividing by the vector's own W does the homogeneous divide: (2,4,6,2) / 2 gives (1,2,3,1). A
	// zero divisor is not tested for.
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector4 operator/(U S) const
	{
		return {X / T(S), Y / T(S), Z / T(S), W / T(S)};
	}
	// The whole sum is computed before the assignment, so V += V reads only old values.
	constexpr TVector4& operator+=(const TVector4& V) { return *this = *this + V; }
	constexpr TVector4& operator-=(const TVector4& V) { return *this = *this - V; }
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector4& operator*=(U S)
	{
		return *this = *this * S;
	}
	constexpr bool operator==(const TVector4& V) const { return X == V.X && Y == V.Y && Z == V.Z && W == V.W; }
	constexpr bool operator!=(const TVector4& V) const { return !(*this == V); }
	// The 3D cross product of XYZ; W is 0.
	constexpr TVector4 operator^(const TVector4& V) const { return {Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X, T(0)}; }

	bool Equals(const TVector4& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return std::abs(X - V.X) <= Tolerance && std::abs(Y - V.Y) <= Tolerance && std::abs(Z - V.Z) <= Tolerance &&
			std::abs(W - V.W) <= Tolerance;
	}
	T Size3() const { return std::sqrt(X * X + Y * Y + Z * Z); }
	constexpr T SizeSquared3() const { return X * X + Y * Y + Z * Z; }
	// Includes W, unlike Size3: (1,2,2,4) has Size 5 but Size3 3.
	T Size() const { return std::sqrt(X * X + Y * Y + Z * Z + W * W); }
	constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
	// Normalises XYZ only: W is ignored on input and 0 in the result. (0,3,4,7) has a squared
	// length of 25 and becomes (0,0.6,0.8,0). Tolerance applies to that squared length; at or
	// below it, all four components return as 0.
	TVector4 GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER)) const
	{
		const T SquareSum = SizeSquared3();
		if (SquareSum > Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			return {X * Scale, Y * Scale, Z * Scale, T(0)};
		}
		return {};
	}
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !std::isfinite(W); }
	// Drops W without dividing by it, so homogeneous coordinates must be divided beforehand if W
	// is not 1.
	constexpr TVector<T> XYZ() const { return {X, Y, Z}; }
	void Set(T InX, T InY, T InZ, T InW)
	{
		X = InX;
		Y = InY;
		Z = InZ;
		W = InW;
	}
	std::string ToString() const { return fmt::sprintf("X=%3.3f Y=%3.3f Z=%3.3f W=%3.3f", X, Y, Z, W); }
};

template <typename T, typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
constexpr TVector4<T> operator*(U Scale, const TVector4<T>& V)
{
	return V * Scale;
}

// Leaves W out, so points and directions with equal XYZ give the same result.
template <typename T>
constexpr T Dot3(const TVector4<T>& A, const TVector4<T>& B)
{
	return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}
// With a plane stored as normal and offset, this evaluates a point with W = 1: (0,0,1,-5) and
// (2,3,7,1) give 7 - 5 = 2.
template <typename T>
constexpr T Dot4(const TVector4<T>& A, const TVector4<T>& B)
{
	return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
}
