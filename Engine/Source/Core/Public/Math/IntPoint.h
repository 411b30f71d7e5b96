// Integer 2-vectors (FIntPoint: int32) for pixel sizes and 2D grid cells, hashable. Plain values; any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Misc/HashCombine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// Treats a pair of integers as one value with arithmetic, comparison and hashing. The compound
// operators reuse the plain ones, which return new points, so a change to a plain operator reaches
// both. GetTypeHash and std::hash use the same combination of X and Y and have to be changed
// together. Neither overflow nor a zero divisor is checked.
template <typename T>
struct TIntPoint
{
	using IntType = T;
	T X = 0;
	T Y = 0;

	constexpr TIntPoint() = default;
	constexpr TIntPoint(T InX, T InY) : X(InX), Y(InY) {}
	constexpr explicit TIntPoint(T InValue) : X(InValue), Y(InValue) {}
	constexpr explicit TIntPoint(EForceInit) {}

	// Any index other than 0 selects Y; there is no range check.
	constexpr T& operator[](int32 Index) { return Index == 0 ? X : Y; }
	constexpr const T& operator[](int32 Index) const { return Index == 0 ? X : Y; }
	constexpr bool operator==(const TIntPoint& Other) const = default;
	// Integers narrower than int are promoted when added, and the braces reject narrowing, so the
	// cast back to T is required for such types.
	constexpr TIntPoint operator+(const TIntPoint& Other) const { return {T(X + Other.X), T(Y + Other.Y)}; }
	constexpr TIntPoint operator-(const TIntPoint& Other) const { return {T(X - Other.X), T(Y - Other.Y)}; }
	constexpr TIntPoint operator*(const TIntPoint& Other) const { return {T(X * Other.X), T(Y * Other.Y)}; }
	constexpr TIntPoint operator*(T Scale) const { return {T(X * Scale), T(Y * Scale)}; }
	// Division truncates towards zero, so -7 / 2 gives -3, not -4. The divisor must not be 0.
	constexpr TIntPoint operator/(T Divisor) const { return {T(X / Divisor), T(Y / Divisor)}; }
	constexpr TIntPoint operator-() const { return {T(-X), T(-Y)}; }
	constexpr TIntPoint& operator+=(const TIntPoint& Other) { return *this = *this + Other; }
	constexpr TIntPoint& operator-=(const TIntPoint& Other) { return *this = *this - Other; }
	constexpr TIntPoint& operator*=(T Scale) { return *this = *this * Scale; }
	constexpr TIntPoint& operator/=(T Divisor) { return *this = *this / Divisor; }

	constexpr T GetMax() const { return std::max(X, Y); }
	constexpr T GetMin() const { return std::min(X, Y); }
	// Computed in T: with int32, X = 50000 already gives 2,500,000,000, which does not fit. Size
	// works in double instead.
	constexpr T SizeSquared() const { return X * X + Y * Y; }
	double Size() const { return std::sqrt(static_cast<double>(X) * X + static_cast<double>(Y) * Y); }
	constexpr TIntPoint ComponentMin(const TIntPoint& Other) const { return {std::min(X, Other.X), std::min(Y, Other.Y)}; }
	constexpr TIntPoint ComponentMax(const TIntPoint& Other) const { return {std::max(X, Other.X), std::max(Y, Other.Y)}; }
	std::string ToString() const { return fmt::format("X={} Y={}", X, Y); }

	static const TIntPoint ZeroValue;
	static const TIntPoint NoneValue;
};

template <typename T>
const TIntPoint<T> TIntPoint<T>::ZeroValue(0, 0);
// Marks "no point" with INDEX_NONE in both components. It is an ordinary value, so a real point at
// those coordinates compares equal to it.
template <typename T>
const TIntPoint<T> TIntPoint<T>::NoneValue(INDEX_NONE, INDEX_NONE);

template <typename T>
inline uint32 GetTypeHash(const TIntPoint<T>& P)
{
	return static_cast<uint32>(HashCombineFast(HashInt(P.X), HashInt(P.Y)));
}

template <typename T>
struct std::hash<TIntPoint<T>>
{
	// Lets the point serve as a key in standard unordered containers, which need equal points to
	// hash alike.
	size_t operator()(const TIntPoint<T>& P) const noexcept { return static_cast<size_t>(HashCombineFast(HashInt(P.X), HashInt(P.Y))); }
};
