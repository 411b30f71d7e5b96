// Integer 3-vectors (FIntVector: int32, FInt64Vector: int64) for grid and chunk coordinates, with hashing for
// unordered containers. Plain values; any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Misc/HashCombine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// Treats three integers as one value for grid work, with component-wise arithmetic, shifts,
// comparison and hashing. Compound operators are built on the plain ones, so both share the same
// rounding and range limits. Division and right shift treat negative coordinates differently,
// which decides the cell a position falls into. GetTypeHash and std::hash nest their combination
// in the same way and have to be changed together.
template <typename T>
struct TIntVector3
{
	using IntType = T;
	T X = 0;
	T Y = 0;
	T Z = 0;

	constexpr TIntVector3() = default;
	constexpr TIntVector3(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
	constexpr explicit TIntVector3(T InValue) : X(InValue), Y(InValue), Z(InValue) {}
	constexpr explicit TIntVector3(EForceInit) {}
	// Explicit because converting can lose data: the int64 value 4294967297 becomes 1 as an int32.
	template <typename U>
	constexpr explicit TIntVector3(const TIntVector3<U>& Other)
		: X(static_cast<T>(Other.X)), Y(static_cast<T>(Other.Y)), Z(static_cast<T>(Other.Z))
	{
	}

	// Index 0 gives X, 1 gives Y and anything else gives Z, without a range check.
	constexpr T& operator[](int32 Index) { return (Index == 0) ? X : ((Index == 1) ? Y : Z); }
	constexpr const T& operator[](int32 Index) const { return (Index == 0) ? X : ((Index == 1) ? Y : Z); }

	constexpr bool operator==(const TIntVector3& Other) const = default;

	constexpr TIntVector3 operator+(const TIntVector3& Other) const { return {T(X + Other.X), T(Y + Other.Y), T(Z + Other.Z)}; }
	constexpr TIntVector3 operator-(const TIntVector3& Other) const { return {T(X - Other.X), T(Y - Other.Y), T(Z - Other.Z)}; }
	constexpr TIntVector3 operator*(const TIntVector3& Other) const { return {T(X * Other.X), T(Y * Other.Y), T(Z * Other.Z)}; }
	constexpr TIntVector3 operator-() const { return {T(-X), T(-Y), T(-Z)}; }
	constexpr TIntVector3 operator*(T Scale) const { return {T(X * Scale), T(Y * Scale), T(Z * Scale)}; }
	// Truncating division, as C++ integers divide.
	constexpr TIntVector3 operator/(T Divisor) const { return {T(X / Divisor), T(Y / Divisor), T(Z / Divisor)}; }
	// The remainder takes the sign of the dividend: -7 % 4 is -3. With negative coordinates it is
	// therefore not an offset from the lower edge of a cell. The divisor must not be 0.
	constexpr TIntVector3 operator%(T Divisor) const { return {T(X % Divisor), T(Y % Divisor), T(Z % Divisor)}; }
	// Right shift rounds down, unlike operator/: -1 >> 4 is -1, while -1 / 16 is 0. With cells of
	// 16, positions -16 to -1 therefore map to cell -1 and do not merge with cell 0. Shift must be
	// at least 0 and less than the bit width of the promoted component.
	constexpr TIntVector3 operator>>(int32 Shift) const { return {T(X >> Shift), T(Y >> Shift), T(Z >> Shift)}; }
	// Turns a cell index back into its lowest position: -1 << 4 is -16.
	constexpr TIntVector3 operator<<(int32 Shift) const { return {T(X << Shift), T(Y << Shift), T(Z << Shift)}; }
	constexpr TIntVector3& operator+=(const TIntVector3& Other) { return *this = *this + Other; }
	constexpr TIntVector3& operator-=(const TIntVector3& Other) { return *this = *this - Other; }
	constexpr TIntVector3& operator*=(T Scale) { return *this = *this * Scale; }
	constexpr TIntVector3& operator/=(T Divisor) { return *this = *this / Divisor; }
	friend constexpr TIntVector3 operator*(T Scale, const TIntVector3& V) { return V * Scale; }

	constexpr bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
	constexpr T GetMax() const { return std::max({X, Y, Z}); }
	constexpr T GetMin() const { return std::min({X, Y, Z}); }
	// Finds the largest magnitude, so (-7, 3, 5) gives 7. The most negative value of T has no
	// positive counterpart and must not be passed.
	constexpr T GetAbsMax() const { return std::max({X < 0 ? -X : X, Y < 0 ? -Y : Y, Z < 0 ? -Z : Z}); }
	constexpr TIntVector3 GetAbs() const { return {X < 0 ? T(-X) : X, Y < 0 ? T(-Y) : Y, Z < 0 ? T(-Z) : Z}; }
	constexpr TIntVector3 ComponentMin(const TIntVector3& Other) const
	{
		return {std::min(X, Other.X), std::min(Y, Other.Y), std::min(Z, Other.Z)};
	}
	constexpr TIntVector3 ComponentMax(const TIntVector3& Other) const
	{
		return {std::max(X, Other.X), std::max(Y, Other.Y), std::max(Z, Other.Z)};
	}
	double Size() const;
	// Works in T, so large components overflow. With int32 and three equal components, 26754 is
	// the largest that fits; Size uses double instead.
	constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z; }

	std::string ToString() const { return fmt::format("X={} Y={} Z={}", X, Y, Z); }

	static const TIntVector3 ZeroValue;
	static const TIntVector3 NoneValue;
};

template <typename T>
const TIntVector3<T> TIntVector3<T>::ZeroValue(0, 0, 0);
// A template's static members may be defined in a header without clashing between the files that
// include it.
template <typename T>
const TIntVector3<T> TIntVector3<T>::NoneValue(INDEX_NONE, INDEX_NONE, INDEX_NONE);

template <typename T>
double TIntVector3<T>::Size() const
{
	// Widening comes before multiplying, so squares that would overflow T are still computed.
	// Magnitudes above 2^53 in an int64 may be rounded.
	const double DX = static_cast<double>(X), DY = static_cast<double>(Y), DZ = static_cast<double>(Z);
	return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}

template <typename T>
inline uint32 GetTypeHash(const TIntVector3<T>& V)
{
	// X and Y are combined first and Z is folded into that result, using the components that
	// operator== compares.
	return static_cast<uint32>(HashCombineFast(HashCombineFast(HashInt(V.X), HashInt(V.Y)), HashInt(V.Z)));
}

template <typename T>
struct std::hash<TIntVector3<T>>
{
	size_t operator()(const TIntVector3<T>& V) const noexcept
	{
		return static_cast<size_t>(HashCombineFast(HashCombineFast(HashInt(V.X), HashInt(V.Y)), HashInt(V.Z)));
	}
};
