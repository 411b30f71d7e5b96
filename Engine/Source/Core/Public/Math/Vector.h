// 3-vectors in our conventions (left-handed, X forward, Y right, Z up): FVector (double) and FVector3f
// (float). `|` is the dot product, `^` the cross product. Plain values; any thread.
#pragma once

#include "CoreTypes.h"
#include "Math/IntVector.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector2D.h"

#include <fmt/printf.h>

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

// Supplies the 3-vector arithmetic, products, lengths, projections and clamps for both precisions
// from one template. Most calls return a new vector; the compound assignments, Normalize and Set
// change the object in place. The dot and cross operators carry the projection, plane and rotation
// helpers, and many length tests compare squares to avoid a root. Calls that take a "normal" or
// "axis" expect unit length and do not check it.
template <typename T>
struct TVector
{
	static_assert(std::is_floating_point_v<T>);
	using FReal = T;

	T X = 0;
	T Y = 0;
	T Z = 0;

	constexpr TVector() = default;
	constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
	// Explicit, so a bare number does not silently turn into a vector with three equal components.
	constexpr explicit TVector(T InF) : X(InF), Y(InF), Z(InF) {}
	constexpr explicit TVector(EForceInit) {}
	constexpr TVector(const TVector2<T>& V, T InZ) : X(V.X), Y(V.Y), Z(InZ) {}
	// Converts between precisions. It is explicit because double to float loses digits; the
	// same-type case is left to the ordinary copy constructor.
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TVector(const TVector<U>& V) : X(static_cast<T>(V.X)), Y(static_cast<T>(V.Y)), Z(static_cast<T>(V.Z))
	{
	}
	template <typename I>
	constexpr explicit TVector(const TIntVector3<I>& V) : X(static_cast<T>(V.X)), Y(static_cast<T>(V.Y)), Z(static_cast<T>(V.Z))
	{
	}

	// Only declared here, as the type is still incomplete; the values follow the class.
	static const TVector ZeroVector;
	static const TVector OneVector;
	static const TVector UpVector;
	static const TVector DownVector;
	static const TVector ForwardVector;
	static const TVector BackwardVector;
	static const TVector RightVector;
	static const TVector LeftVector;
	static const TVector XAxisVector;
	static const TVector YAxisVector;
	static const TVector ZAxisVector;
	// Zero() and One() can be used in constant expressions, which the const objects above cannot.
	static constexpr TVector Zero() { return TVector(); }
	static constexpr TVector One() { return TVector(T(1)); }

	// ---- arithmetic --------------------------------------------------------------------------------------------
	constexpr TVector operator+(const TVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
	constexpr TVector operator-(const TVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
	constexpr TVector operator*(const TVector& V) const { return {X * V.X, Y * V.Y, Z * V.Z}; }
	// Divides per component with no zero check, so a zero divisor gives infinity, or NaN for 0 /
	// 0.
	constexpr TVector operator/(const TVector& V) const { return {X / V.X, Y / V.Y, Z / V.Z}; }
	constexpr TVector operator-() const { return {-X, -Y, -Z}; }
	// The arithmetic constraint keeps this apart from the component-wise product. The scale is
	// converted to T first, so a double factor is rounded to float for FVector3f.
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector operator*(U Scale) const
	{
		return {X * T(Scale), Y * T(Scale), Z * T(Scale)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector operator/(U Scale) const
	{
		// One division and three multiplications, so the last bit can differ from dividing each
		// component. A zero Scale makes this infinite, and zero components then become NaN.
		const T RScale = T(1) / T(Scale);
		return {X * RScale, Y * RScale, Z * RScale};
	}
	// Shifts every component, so (1, 2, 3) + 1 is (2, 3, 4); it does not lengthen the vector by 1.
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector operator+(U Bias) const
	{
		return {X + T(Bias), Y + T(Bias), Z + T(Bias)};
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector operator-(U Bias) const
	{
		return {X - T(Bias), Y - T(Bias), Z - T(Bias)};
	}

	constexpr TVector& operator+=(const TVector& V)
	{
		X += V.X;
		Y += V.Y;
		Z += V.Z;
		return *this;
	}
	constexpr TVector& operator-=(const TVector& V)
	{
		X -= V.X;
		Y -= V.Y;
		Z -= V.Z;
		return *this;
	}
	constexpr TVector& operator*=(const TVector& V)
	{
		X *= V.X;
		Y *= V.Y;
		Z *= V.Z;
		return *this;
	}
	constexpr TVector& operator/=(const TVector& V)
	{
		X /= V.X;
		Y /= V.Y;
		Z /= V.Z;
		return *this;
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector& operator*=(U Scale)
	{
		return *this = *this * Scale;
	}
	template <typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
	constexpr TVector& operator/=(U Scale)
	{
		return *this = *this / Scale;
	}

	// Exact comparison; use Equals for a tolerance.
	constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
	constexpr bool operator!=(const TVector& V) const { return !(*this == V); }

	// C++ gives | and ^ lower precedence than arithmetic and comparison, so `A | B > 0` parses as
	// `A | (B > 0)`. Put brackets around the product.
	constexpr T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
	// The order sets the sign: forward ^ right is (1, 0, 0) ^ (0, 1, 0) = (0, 0, 1), up, while
	// right ^ forward points down.
	constexpr TVector operator^(const TVector& V) const { return {Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X}; }

	// Every index other than 0 and 1 selects Z, so callers keep it within 0 to 2.
	constexpr T& operator[](int32 Index) { return (Index == 0) ? X : ((Index == 1) ? Y : Z); }
	constexpr T operator[](int32 Index) const { return (Index == 0) ? X : ((Index == 1) ? Y : Z); }
	constexpr T& Component(int32 Index) { return (*this)[Index]; }
	constexpr T Component(int32 Index) const { return (*this)[Index]; }
	// Unlike the index operator, an axis other than X, Y or Z yields 0.
	T GetComponentForAxis(EAxis::Type Axis) const { return Axis == EAxis::X ? X : (Axis == EAxis::Y ? Y : (Axis == EAxis::Z ? Z : T(0))); }

	static constexpr T DotProduct(const TVector& A, const TVector& B) { return A | B; }
	static constexpr TVector CrossProduct(const TVector& A, const TVector& B) { return A ^ B; }
	constexpr T Dot(const TVector& V) const { return *this | V; }
	constexpr TVector Cross(const TVector& V) const { return *this ^ V; }

	// ---- size and direction -----------------------------------------------------------------------------------
	T Size() const { return std::sqrt(X * X + Y * Y + Z * Z); }
	T Length() const { return Size(); }
	constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z; }
	constexpr T SquaredLength() const { return SizeSquared(); }
	T Size2D() const { return std::sqrt(X * X + Y * Y); }
	constexpr T SizeSquared2D() const { return X * X + Y * Y; }

	static T Dist(const TVector& A, const TVector& B) { return (B - A).Size(); }
	static T Distance(const TVector& A, const TVector& B) { return Dist(A, B); }
	// Compare this with a squared radius: for an offset of (3, 4, 0) it is 25, to be tested
	// against 5 * 5.
	static constexpr T DistSquared(const TVector& A, const TVector& B) { return (B - A).SizeSquared(); }
	static T Dist2D(const TVector& A, const TVector& B) { return (B - A).Size2D(); }
	static T DistXY(const TVector& A, const TVector& B) { return Dist2D(A, B); }
	static constexpr T DistSquared2D(const TVector& A, const TVector& B) { return (B - A).SizeSquared2D(); }
	static constexpr T DistSquaredXY(const TVector& A, const TVector& B) { return DistSquared2D(A, B); }
	// A box test, not a sphere: an offset of (0.9, 0.9, 0.9) passes for Dist 1 although the points
	// are about 1.56 apart. The comparison is strict, so Dist 0 rejects even equal points.
	static bool PointsAreNear(const TVector& A, const TVector& B, T Dist)
	{
		return std::abs(A.X - B.X) < Dist && std::abs(A.Y - B.Y) < Dist && std::abs(A.Z - B.Z) < Dist;
	}
	// Signed distance of Point from the plane through PlaneBase with unit normal PlaneNormal.
	static T PointPlaneDist(const TVector& Point, const TVector& PlaneBase, const TVector& PlaneNormal)
	{
		// Positive on the side the normal points to: height 5 over a base at height 2 with an up
		// normal gives 3. A longer normal scales the result.
		return (Point - PlaneBase) | PlaneNormal;
	}
	// Removes the part along the normal, so (3, 4, 5) against up leaves (3, 4, 0). The normal must
	// be unit length.
	static TVector VectorPlaneProject(const TVector& V, const TVector& PlaneNormal) { return V - V.ProjectOnToNormal(PlaneNormal); }

	// A unit vector, or ResultIfZero when the squared size is below Tolerance.
	TVector GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = TVector()) const
	{
		const T SquareSum = SizeSquared();
		// An exactly unit vector is returned untouched, which skips the root and any rounding.
		if (SquareSum == T(1))
		{
			return *this;
		}
		// Tolerance is a squared length, so 0.01 rejects vectors shorter than 0.1. With a
		// Tolerance of 0 a zero vector gets past this test and turns into NaN below.
		if (SquareSum < Tolerance)
		{
			return ResultIfZero;
		}
		const T Scale = T(1) / std::sqrt(SquareSum);
		return {X * Scale, Y * Scale, Z * Scale};
	}
	// Normal of the XY part (Z = 0).
	TVector GetSafeNormal2D(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = TVector()) const
	{
		const T SquareSum = SizeSquared2D();
		if (SquareSum == T(1))
		{
			// The XY part is already unit, so only the height goes: (1, 0, 7) becomes (1, 0, 0).
			return Z == T(0) ? *this : TVector(X, Y, 0);
		}
		if (SquareSum < Tolerance)
		{
			// A vertical vector ends here, and ResultIfZero is returned whole, including its Z.
			return ResultIfZero;
		}
		const T Scale = T(1) / std::sqrt(SquareSum);
		return {X * Scale, Y * Scale, 0};
	}
	// For vectors known to be non-zero; a zero vector gives 0 * infinity, which is NaN.
	TVector GetUnsafeNormal() const { return *this * (T(1) / Size()); }
	// False (and unchanged) when the squared size is not above Tolerance.
	bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
	{
		const T SquareSum = SizeSquared();
		// NaN fails this comparison, so such a vector is left alone and false is returned, whereas
		// GetSafeNormal passes NaN on. A squared size equal to Tolerance is also refused here but
		// normalised there.
		if (SquareSum > Tolerance)
		{
			*this *= T(1) / std::sqrt(SquareSum);
			return true;
		}
		return false;
	}
	void ToDirectionAndLength(TVector& OutDir, T& OutLength) const
	{
		// The length is written first and is the measured one even when the direction comes out
		// zero. The threshold applies to the length itself, not its square.
		OutLength = Size();
		OutDir = (OutLength > T(UE_SMALL_NUMBER)) ? *this * (T(1) / OutLength) : TVector();
	}

	bool Equals(const TVector& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return std::abs(X - V.X) <= Tolerance && std::abs(Y - V.Y) <= Tolerance && std::abs(Z - V.Z) <= Tolerance;
	}
	bool AllComponentsEqual(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		// All three pairs are needed: with X = 0, Y = -Tolerance and Z = Tolerance, both tests
		// against X pass although Y and Z are twice the tolerance apart.
		return std::abs(X - Y) <= Tolerance && std::abs(X - Z) <= Tolerance && std::abs(Y - Z) <= Tolerance;
	}
	bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return std::abs(X) <= Tolerance && std::abs(Y) <= Tolerance && std::abs(Z) <= Tolerance;
	}
	constexpr bool IsZero() const { return X == T(0) && Y == T(0) && Z == T(0); }
	// Works on the squared length, which roughly doubles a small error: length 1.01 is off by
	// 0.0201 here.
	bool IsNormalized() const { return std::abs(T(1) - SizeSquared()) < T(UE_THRESH_VECTOR_NORMALIZED); }
	bool IsUnit(T LengthSquaredTolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return std::abs(T(1) - SizeSquared()) < LengthSquaredTolerance;
	}
	// Also true for infinities, not just NaN.
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z); }

	T GetMax() const { return FMath::Max(FMath::Max(X, Y), Z); }
	T GetMin() const { return FMath::Min(FMath::Min(X, Y), Z); }
	T GetAbsMax() const { return FMath::Max(FMath::Max(std::abs(X), std::abs(Y)), std::abs(Z)); }
	T GetAbsMin() const { return FMath::Min(FMath::Min(std::abs(X), std::abs(Y)), std::abs(Z)); }
	TVector GetAbs() const { return {std::abs(X), std::abs(Y), std::abs(Z)}; }
	TVector ComponentMin(const TVector& V) const { return {FMath::Min(X, V.X), FMath::Min(Y, V.Y), FMath::Min(Z, V.Z)}; }
	TVector ComponentMax(const TVector& V) const { return {FMath::Max(X, V.X), FMath::Max(Y, V.Y), FMath::Max(Z, V.Z)}; }
	// Zero counts as positive, so no component of the result is 0.
	TVector GetSignVector() const { return {X >= T(0) ? T(1) : T(-1), Y >= T(0) ? T(1) : T(-1), Z >= T(0) ? T(1) : T(-1)}; }
	TVector Reciprocal() const
	{
		// A zero component gives a large finite number, so multiplying it by zero later yields 0
		// and not NaN. FTransform's scale reciprocal gives 0 in that case instead.
		const T Big = T(UE_BIG_NUMBER);
		return {X != T(0) ? T(1) / X : Big, Y != T(0) ? T(1) / Y : Big, Z != T(0) ? T(1) / Z : Big};
	}
	TVector GetClampedToSize(T Min, T Max) const
	{
		T VecSize = Size();
		// The direction is taken before VecSize is overwritten. For (3, 4, 0) with limits 10 and
		// 20 it is (0.6, 0.8, 0), and the result is (6, 8, 0). A near-zero vector has no direction
		// and stays zero even when Min is positive.
		const TVector Dir = (VecSize > T(UE_SMALL_NUMBER)) ? (*this / VecSize) : TVector();
		VecSize = FMath::Clamp(VecSize, Min, Max);
		return Dir * VecSize;
	}
	TVector GetClampedToMaxSize(T MaxSize) const
	{
		// Also catches negative limits, whose square below would look valid and whose scale would
		// flip the vector.
		if (MaxSize < T(UE_KINDA_SMALL_NUMBER))
		{
			return TVector();
		}
		const T VSq = SizeSquared();
		// Comparing squares leaves the root to vectors that really need shortening: (6, 8, 0) with
		// limit 5 has 100 > 25 and is halved to (3, 4, 0).
		if (VSq > MaxSize * MaxSize)
		{
			return *this * (MaxSize / std::sqrt(VSq));
		}
		return *this;
	}
	TVector GetClampedToMaxSize2D(T MaxSize) const
	{
		if (MaxSize < T(UE_KINDA_SMALL_NUMBER))
		{
			// Only the horizontal part is limited; Z survives in all three results.
			return {0, 0, Z};
		}
		const T VSq2D = SizeSquared2D();
		if (VSq2D > MaxSize * MaxSize)
		{
			const T Scale = MaxSize / std::sqrt(VSq2D);
			return {X * Scale, Y * Scale, Z};
		}
		return *this;
	}
	TVector BoundToCube(T Radius) const
	{
		return {FMath::Clamp(X, -Radius, Radius), FMath::Clamp(Y, -Radius, Radius), FMath::Clamp(Z, -Radius, Radius)};
	}
	TVector BoundToBox(const TVector& Min, const TVector& Max) const
	{
		return {FMath::Clamp(X, Min.X, Max.X), FMath::Clamp(Y, Min.Y, Max.Y), FMath::Clamp(Z, Min.Z, Max.Z)};
	}
	// Dividing by A | A lets A have any non-zero length: (3, 4, 0) onto (2, 0, 0) is 6 / 4 = 1.5
	// times A, so (3, 0, 0). ProjectOnToNormal skips that division and needs a unit normal.
	TVector ProjectOnTo(const TVector& A) const { return A * ((*this | A) / (A | A)); }
	TVector ProjectOnToNormal(const TVector& Normal) const { return Normal * (*this | Normal); }
	// Reflects in the plane with this unit normal: (1, 0, -1) against up has dot -1, so 2 * up is
	// added, giving (1, 0, 1).
	TVector MirrorByVector(const TVector& MirrorNormal) const { return *this - MirrorNormal * (T(2) * (*this | MirrorNormal)); }
	TVector GridSnap(T GridSz) const { return {FMath::GridSnap(X, GridSz), FMath::GridSnap(Y, GridSz), FMath::GridSnap(Z, GridSz)}; }
	// Rotates by AngleDeg degrees about Axis (unit), the same sense as FQuat(Axis, radians).
	TVector RotateAngleAxis(T AngleDeg, const TVector& Axis) const
	{
		const T Rad = FMath::DegreesToRadians(AngleDeg);
		const T S = std::sin(Rad);
		const T C = std::cos(Rad);
		// Rodrigues' formula: the part along Axis is kept and the rest turns. (1, 0, 0) about Z by
		// 90 degrees has C = 0 and S = 1, leaving Axis ^ X = (0, 1, 0). An axis that is not unit
		// length would distort the result.
		return *this * C + (Axis ^ *this) * S + Axis * ((Axis | *this) * (T(1) - C));
	}
	// Angle of the XY direction from +X in radians, in (-PI, PI].
	T HeadingAngle() const { return std::atan2(Y, X); }
	// Cosine of the angle between the XY parts of this and B.
	T CosineAngle2D(TVector B) const
	{
		// Works on copies, B being passed by value. Z is cleared before normalising, otherwise
		// height would shrink the horizontal parts. If either XY part is zero, Normalize leaves it
		// so and the result is 0, as for a right angle.
		TVector A(*this);
		A.Z = T(0);
		B.Z = T(0);
		A.Normalize();
		B.Normalize();
		return A | B;
	}
	// X holds the angle from +Z and Y the heading, both in radians. Dividing by Size() admits
	// vectors of other lengths, but a zero vector gives NaN.
	TVector2<T> UnitCartesianToSpherical() const { return {std::acos(Z / Size()), std::atan2(Y, X)}; }

	// Yaw and pitch of this direction (roll 0).
	FRotator Rotation() const;
	FRotator ToOrientationRotator() const;
	TQuat<T> ToOrientationQuat() const;
	void FindBestAxisVectors(TVector& Axis1, TVector& Axis2) const;

	void Set(T InX, T InY, T InZ)
	{
		X = InX;
		Y = InY;
		Z = InZ;
	}

	// Three decimals only, so text read back through InitFromString can differ from the original
	// value.
	std::string ToString() const { return fmt::sprintf("X=%3.3f Y=%3.3f Z=%3.3f", X, Y, Z); }
	std::string ToCompactString() const { return fmt::sprintf("V(X=%.2f, Y=%.2f, Z=%.2f)", X, Y, Z); }
	// Parses "X=1 Y=2 Z=3" in any order; false (unchanged) unless all three are present.
	bool InitFromString(std::string_view InSourceString);
};

// Lets the scalar stand on the left, with the same conversion to T as the member operator.
template <typename T, typename U, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
constexpr TVector<T> operator*(U Scale, const TVector<T>& V)
{
	return V * Scale;
}

template <typename T>
const TVector<T> TVector<T>::ZeroVector(0, 0, 0);
template <typename T>
const TVector<T> TVector<T>::OneVector(1, 1, 1);
template <typename T>
const TVector<T> TVector<T>::UpVector(0, 0, 1);
template <typename T>
const TVector<T> TVector<T>::DownVector(0, 0, -1);
template <typename T>
const TVector<T> TVector<T>::ForwardVector(1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::BackwardVector(-1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::RightVector(0, 1, 0);
template <typename T>
const TVector<T> TVector<T>::LeftVector(0, -1, 0);
template <typename T>
const TVector<T> TVector<T>::XAxisVector(1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::YAxisVector(0, 1, 0);
template <typename T>
const TVector<T> TVector<T>::ZAxisVector(0, 0, 1);

// Defined in the library for float and double.
extern template struct TVector<float>;
// Files that include this header use the library's instantiation of the non-inline members instead
// of generating their own.
extern template struct TVector<double>;

// Consistent with the exact operator==. Vectors that merely pass Equals usually hash differently,
// so a hashed lookup cannot find a near match.
template <typename T>
inline uint32 GetTypeHash(const TVector<T>& V)
{
	const auto Bits = [](T Value) {
		if (Value == T(0))
		{
			Value = T(0); // -0 and +0 hash alike, as they compare equal
		}
		return static_cast<uint64>(std::hash<T>{}(Value));
	};
	return static_cast<uint32>(HashCombineFast(HashCombineFast(Bits(V.X), Bits(V.Y)), Bits(V.Z)));
}
