// 2-vectors: FVector2D (double) and FVector2f (float) for screen positions, UVs and XY-plane math. Plain values;
// any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/IntPoint.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"

#include <fmt/printf.h>

#include <cmath>
#include <string>
#include <type_traits>

// Holds an X, Y pair of one floating-point type and supplies the arithmetic, length, rounding and
// text helpers that work on it. Operators without an assignment return a new value; the compound
// operators, Normalize and Set change the object in place. The length helpers build on one
// another: DistSquared goes through SizeSquared, Distance through Size, and both normalising
// methods test the squared length before they take a root. Components are zero unless a
// constructor sets them, and the arithmetic does no range or zero checks.
template <typename T>
struct TVector2
{
	static_assert(std::is_floating_point_v<T>);
	using FReal = T;
	T X = 0;
	T Y = 0;

	constexpr TVector2() = default;
	constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
	// Explicit, so a bare number can't silently turn into a vector with both components equal.
	constexpr explicit TVector2(T InF) : X(InF), Y(InF) {}
	// The argument is only a tag; the member initialisers supply the zeros.
	constexpr explicit TVector2(EForceInit) {}
	template <typename I>
	constexpr explicit TVector2(const TIntPoint<I>& P) : X(static_cast<T>(P.X)), Y(static_cast<T>(P.Y))
	{
	}
	// Excluding U == T leaves same-type copies to the implicit copy constructor. Explicit because
	// double to float can lose precision.
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TVector2(const TVector2<U>& V) : X(static_cast<T>(V.X)), Y(static_cast<T>(V.Y))
	{
	}
	// Drops Z.
	template <typename U>
	constexpr explicit TVector2(const TVector<U>& V) : X(static_cast<T>(V.X)), Y(static_cast<T>(V.Y))
	{
	}

	// Declared here and defined below the struct, since the type is still incomplete inside its
	// own body. Constant expressions need Zero() and One() instead, as these two are not
	// constexpr.
	static const TVector2 ZeroVector;
	static const TVector2 UnitVector;
	static constexpr TVector2 Zero() { return TVector2(); }
	static constexpr TVector2 One() { return TVector2(T(1)); }

	constexpr TVector2 operator+(const TVector2& V) const { return {X + V.X, Y + V.Y}; }
	constexpr TVector2 operator-(const TVector2& V) const { return {X - V.X, Y - V.Y}; }
	constexpr TVector2 operator*(const TVector2& V) const { return {X * V.X, Y * V.Y}; }
	// Divides per component with no zero test, so under IEEE rules a zero in V yields an infinity
	// or NaN on that axis.
	constexpr TVector2 operator/(const TVector2& V) const { return {X / V.X, Y / V.Y}; }
	constexpr TVector2 operator-() const { return {-X, -Y}; }
	// Scale is converted to T before multiplying, so a double applied to a float vector is rounded
	// to float first. The arithmetic constraint keeps vector operands on the component-wise
	// overload.
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2 operator*(U Scale) const
	{
		return {X * T(Scale), Y * T(Scale)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2 operator/(U Scale) const
	{
		return {X / T(Scale), Y / T(Scale)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2 operator+(U A) const
	{
		return {X + T(A), Y + T(A)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2 operator-(U A) const
	{
		return {X - T(A), Y - T(A)};
	}
	constexpr TVector2& operator+=(const TVector2& V)
	{
		X += V.X;
		Y += V.Y;
		return *this;
	}
	constexpr TVector2& operator-=(const TVector2& V)
	{
		X -= V.X;
		Y -= V.Y;
		return *this;
	}
	constexpr TVector2& operator*=(const TVector2& V)
	{
		X *= V.X;
		Y *= V.Y;
		return *this;
	}
	constexpr TVector2& operator/=(const TVector2& V)
	{
		X /= V.X;
		Y /= V.Y;
		return *this;
	}
	// Scale is taken by value, so V *= V.X scales both components by the old X; through a
	// reference, Y would see the already changed X.
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2& operator*=(U Scale)
	{
		X *= T(Scale);
		Y *= T(Scale);
		return *this;
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector2& operator/=(U Scale)
	{
		X /= T(Scale);
		Y /= T(Scale);
		return *this;
	}
	// Exact comparison: a NaN component makes a vector unequal even to itself. Equals allows for
	// rounding error.
	constexpr bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
	constexpr bool operator!=(const TVector2& V) const { return !(*this == V); }
	// Dot product.
	constexpr T operator|(const TVector2& V) const { return X * V.X + Y * V.Y; }
	// Z of the 3D cross product.
	constexpr T operator^(const TVector2& V) const { return X * V.Y - Y * V.X; }
	// Index 0 is X and every other value selects Y; there is no range check.
	constexpr T& operator[](int32 Index) { return Index == 0 ? X : Y; }
	constexpr T operator[](int32 Index) const { return Index == 0 ? X : Y; }

	static constexpr T DotProduct(const TVector2& A, const TVector2& B) { return A | B; }
	// The sign gives the turn from A to B: (1,0) and (0,1) give 1, and swapping them gives -1.
	static constexpr T CrossProduct(const TVector2& A, const TVector2& B) { return A ^ B; }
	static T Distance(const TVector2& A, const TVector2& B) { return (B - A).Size(); }
	// Avoids the square root; compare the result with a squared radius.
	static constexpr T DistSquared(const TVector2& A, const TVector2& B) { return (B - A).SizeSquared(); }

	T Size() const { return std::sqrt(X * X + Y * Y); }
	T Length() const { return Size(); }
	constexpr T SizeSquared() const { return X * X + Y * Y; }
	constexpr T SquaredLength() const { return SizeSquared(); }
	// Tolerance is compared with the squared length, so 0.01 rejects lengths up to about 0.1. A
	// vector that is too short, or has a NaN, comes back as zero. For (3,4) the sum is 25, Scale
	// is 0.2 and the result is (0.6,0.8).
	TVector2 GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER)) const
	{
		const T SquareSum = SizeSquared();
		if (SquareSum > Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			return {X * Scale, Y * Scale};
		}
		return {};
	}
	// In-place counterpart of GetSafeNormal with the same squared threshold. On failure the old
	// components are lost: the vector becomes zero and the result is false.
	bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
	{
		const T SquareSum = SizeSquared();
		if (SquareSum > Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			X *= Scale;
			Y *= Scale;
			return true;
		}
		X = 0;
		Y = 0;
		return false;
	}
	// Checks each axis separately with an inclusive bound, so the accepted region is a square, not
	// a circle. A NaN on either side gives false.
	bool Equals(const TVector2& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return std::abs(X - V.X) <= Tolerance && std::abs(Y - V.Y) <= Tolerance;
	}
	bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const { return std::abs(X) <= Tolerance && std::abs(Y) <= Tolerance; }
	constexpr bool IsZero() const { return X == T(0) && Y == T(0); }
	// Infinities count too, because the test is for finite values.
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y); }
	T GetMax() const { return FMath::Max(X, Y); }
	T GetMin() const { return FMath::Min(X, Y); }
	// Compares magnitudes: (-5,2) gives 5 here, while GetMax gives 2.
	T GetAbsMax() const { return FMath::Max(std::abs(X), std::abs(Y)); }
	TVector2 GetAbs() const { return {std::abs(X), std::abs(Y)}; }
	TVector2 ComponentMin(const TVector2& V) const { return {FMath::Min(X, V.X), FMath::Min(Y, V.Y)}; }
	TVector2 ComponentMax(const TVector2& V) const { return {FMath::Max(X, V.X), FMath::Max(Y, V.Y)}; }
	TVector2 ClampAxes(T MinAxisVal, T MaxAxisVal) const
	{
		return {FMath::Clamp(X, MinAxisVal, MaxAxisVal), FMath::Clamp(Y, MinAxisVal, MaxAxisVal)};
	}
	// Counter-clockwise in a Y-up view (X towards Y) by AngleDeg degrees.
	TVector2 GetRotated(T AngleDeg) const
	{
		// The trigonometric functions take radians. For (1,0) and 90 degrees, C is about 0 and S
		// is 1, giving about (0,1).
		const T Rad = FMath::DegreesToRadians(AngleDeg);
		const T S = std::sin(Rad), C = std::cos(Rad);
		return {C * X - S * Y, S * X + C * Y};
	}
	// Rounds instead of truncating, unlike a plain cast; the rounded values must fit int32.
	TIntPoint<int32> IntPoint() const { return {FMath::RoundToInt(X), FMath::RoundToInt(Y)}; }
	TIntPoint<int32> RoundToIntPoint() const { return IntPoint(); }
	void Set(T InX, T InY)
	{
		X = InX;
		Y = InY;
	}
	std::string ToString() const { return fmt::sprintf("X=%3.3f Y=%3.3f", X, Y); }
};

// Lets the scalar stand on the left. T is deduced from the vector alone, so 2 * V works with an
// integer.
template <typename T, typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
constexpr TVector2<T> operator*(U Scale, const TVector2<T>& V)
{
	return V * Scale;
}

template <typename T>
const TVector2<T> TVector2<T>::ZeroVector(0, 0);
template <typename T>
const TVector2<T> TVector2<T>::UnitVector(1, 1);
