// Unit quaternions for rotations: FQuat (double) and FQuat4f (float). Q1 * Q2 applies Q2 first, then Q1;
// FQuat(Axis, Angle) turns by Angle radians about Axis in the same sense as FRotator's yaw about +Z. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"

#include <fmt/printf.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

template <typename T>
struct TQuat
{
	static_assert(std::is_floating_point_v<T>);
	using FReal = T;
	T X = 0;
	T Y = 0;
	T Z = 0;
	T W = 1;

	static const TQuat Identity;

	constexpr TQuat() = default;
	constexpr TQuat(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
	// Zero-initialised components for ForceInit (W = 0 too, so not the identity).
	constexpr explicit TQuat(EForceInit) : W(0) {}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TQuat(const TQuat<U>& Q) : X(T(Q.X)), Y(T(Q.Y)), Z(T(Q.Z)), W(T(Q.W))
	{
	}
	// Axis must be unit length; AngleRad in radians.
	TQuat(const TVector<T>& Axis, T AngleRad)
	{
		const T Half = T(0.5) * AngleRad;
		const T S = std::sin(Half);
		X = S * Axis.X;
		Y = S * Axis.Y;
		Z = S * Axis.Z;
		W = std::cos(Half);
	}
	explicit TQuat(const FRotator& R);
	// From the rotation part of a matrix (rows are the rotated axes; scale is removed).
	explicit TQuat(const TMatrix<T>& M);

	static TQuat MakeFromRotator(const FRotator& R) { return TQuat(R); }
	static TQuat MakeFromEuler(const TVector<T>& Euler);

	// ---- algebra -----------------------------------------------------------------------------------------------
	// Hamilton product: the result applies Q first, then this.
	constexpr TQuat operator*(const TQuat& Q) const
	{
		return {W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X, W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W,
			W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z};
	}
	constexpr TQuat& operator*=(const TQuat& Q) { return *this = *this * Q; }
	TVector<T> operator*(const TVector<T>& V) const { return RotateVector(V); }
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TQuat operator*(U Scale) const
	{
		return {X * T(Scale), Y * T(Scale), Z * T(Scale), W * T(Scale)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TQuat operator/(U Scale) const
	{
		return {X / T(Scale), Y / T(Scale), Z / T(Scale), W / T(Scale)};
	}
	constexpr TQuat operator+(const TQuat& Q) const { return {X + Q.X, Y + Q.Y, Z + Q.Z, W + Q.W}; }
	constexpr TQuat operator-(const TQuat& Q) const { return {X - Q.X, Y - Q.Y, Z - Q.Z, W - Q.W}; }
	constexpr TQuat operator-() const { return {-X, -Y, -Z, -W}; }
	constexpr TQuat& operator+=(const TQuat& Q) { return *this = *this + Q; }
	constexpr TQuat& operator-=(const TQuat& Q) { return *this = *this - Q; }
	// Exact components; Equals treats Q and -Q as the same rotation.
	constexpr bool operator==(const TQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
	constexpr bool operator!=(const TQuat& Q) const { return !(*this == Q); }
	// 4D dot product.
	constexpr T operator|(const TQuat& Q) const { return X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W; }

	bool Equals(const TQuat& Q, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		const bool bSame = std::abs(X - Q.X) <= Tolerance && std::abs(Y - Q.Y) <= Tolerance && std::abs(Z - Q.Z) <= Tolerance &&
			std::abs(W - Q.W) <= Tolerance;
		const bool bNegated = std::abs(X + Q.X) <= Tolerance && std::abs(Y + Q.Y) <= Tolerance && std::abs(Z + Q.Z) <= Tolerance &&
			std::abs(W + Q.W) <= Tolerance;
		return bSame || bNegated;
	}
	bool IsIdentity(T Tolerance = T(UE_SMALL_NUMBER)) const { return Equals(Identity, Tolerance); }
	T Size() const { return std::sqrt(X * X + Y * Y + Z * Z + W * W); }
	constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
	bool IsNormalized() const { return std::abs(T(1) - SizeSquared()) < T(UE_THRESH_QUAT_NORMALIZED); }
	// Becomes the identity when the size is below Tolerance.
	void Normalize(T Tolerance = T(UE_SMALL_NUMBER))
	{
		const T SquareSum = SizeSquared();
		if (SquareSum >= Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			X *= Scale;
			Y *= Scale;
			Z *= Scale;
			W *= Scale;
		}
		else
		{
			*this = Identity;
		}
	}
	TQuat GetNormalized(T Tolerance = T(UE_SMALL_NUMBER)) const
	{
		TQuat Result(*this);
		Result.Normalize(Tolerance);
		return Result;
	}
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !std::isfinite(W); }

	// The inverse of a unit quaternion.
	constexpr TQuat Inverse() const { return {-X, -Y, -Z, W}; }
	// Rotation angle in radians, in [0, 2 PI]. From atan2 of the vector part, which stays precise for tiny angles
	// where acos(W) loses most of its digits.
	T GetAngle() const { return T(2) * std::atan2(std::sqrt(X * X + Y * Y + Z * Z), W); }
	// Unit axis; +X for a rotation with no axis.
	TVector<T> GetRotationAxis() const
	{
		const T S = std::sqrt(X * X + Y * Y + Z * Z);
		if (S > std::numeric_limits<T>::min())
		{
			return {X / S, Y / S, Z / S};
		}
		return {T(1), T(0), T(0)};
	}
	void ToAxisAndAngle(TVector<T>& Axis, T& Angle) const
	{
		Angle = GetAngle();
		Axis = GetRotationAxis();
	}
	// Angle between the two rotations, radians in [0, PI].
	T AngularDistance(const TQuat& Q) const
	{
		const T InnerProd = X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W;
		return std::acos(FMath::Clamp((T(2) * InnerProd * InnerProd) - T(1), T(-1), T(1)));
	}

	TVector<T> RotateVector(const TVector<T>& V) const
	{
		// v' = v + 2w (q x v) + 2 q x (q x v), with T = 2 (q x v).
		const TVector<T> Q(X, Y, Z);
		const TVector<T> Tv = (Q ^ V) * T(2);
		return V + (Tv * W) + (Q ^ Tv);
	}
	TVector<T> UnrotateVector(const TVector<T>& V) const { return Inverse().RotateVector(V); }

	TVector<T> GetAxisX() const { return RotateVector(TVector<T>(1, 0, 0)); }
	TVector<T> GetAxisY() const { return RotateVector(TVector<T>(0, 1, 0)); }
	TVector<T> GetAxisZ() const { return RotateVector(TVector<T>(0, 0, 1)); }
	TVector<T> GetForwardVector() const { return GetAxisX(); }
	TVector<T> GetRightVector() const { return GetAxisY(); }
	TVector<T> GetUpVector() const { return GetAxisZ(); }
	TVector<T> Vector() const { return GetAxisX(); }

	// With the gimbal cases: at pitch +-90 yaw keeps the heading and roll takes the remainder.
	FRotator Rotator() const;
	// (Roll, Pitch, Yaw) in degrees.
	TVector<T> Euler() const;
	TMatrix<T> ToMatrix() const;

	// Rotation taking unit vector A onto unit vector B by the shortest arc; for opposite vectors, a half turn
	// about an axis perpendicular to A.
	static TQuat FindBetweenNormals(const TVector<T>& A, const TVector<T>& B);
	// Same for vectors of any non-zero length.
	static TQuat FindBetweenVectors(const TVector<T>& A, const TVector<T>& B);
	static TQuat FindBetween(const TVector<T>& A, const TVector<T>& B) { return FindBetweenVectors(A, B); }

	// Spherical interpolation along the shortest path; the result is normalised.
	static TQuat Slerp(const TQuat& Quat1, const TQuat& Quat2, T Alpha) { return Slerp_NotNormalized(Quat1, Quat2, Alpha).GetNormalized(); }
	static TQuat Slerp_NotNormalized(const TQuat& Quat1, const TQuat& Quat2, T Alpha);
	// Normalised linear interpolation along the shortest path (cheaper, not constant speed).
	static TQuat FastLerp(const TQuat& A, const TQuat& B, T Alpha)
	{
		const T DotResult = A | B;
		const T Bias = DotResult >= T(0) ? T(1) : T(-1);
		return (B * Alpha) + (A * (Bias * (T(1) - Alpha)));
	}
	static T Error(const TQuat& Q1, const TQuat& Q2)
	{
		const T Cosom = std::abs(Q1 | Q2);
		return (std::abs(Cosom) < T(0.9999999)) ? std::acos(Cosom) * T(1.0 / UE_DOUBLE_PI) : T(0);
	}

	std::string ToString() const { return fmt::sprintf("X=%.9f Y=%.9f Z=%.9f W=%.9f", X, Y, Z, W); }
};

template <typename T>
const TQuat<T> TQuat<T>::Identity(0, 0, 0, 1);

template <typename T, typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
constexpr TQuat<T> operator*(U Scale, const TQuat<T>& Q)
{
	return Q * Scale;
}

// FMath::Lerp of quaternions is a slerp, so interpolated rotations keep unit length and even speed.
template <typename T>
struct TCustomLerp<TQuat<T>>
{
	static constexpr bool Value = true;
	template <typename U>
	static TQuat<T> Lerp(const TQuat<T>& A, const TQuat<T>& B, const U& Alpha)
	{
		return TQuat<T>::Slerp(A, B, static_cast<T>(Alpha));
	}
};

extern template struct TQuat<float>;
extern template struct TQuat<double>;
