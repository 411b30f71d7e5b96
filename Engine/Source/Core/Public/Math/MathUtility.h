// FMath: scalar helpers with the meaning the game code relies on (rounding that is defined for NaN and saturates,
// interpolation, a seedable 15-bit random source, Perlin noise) plus the vector/rotator interpolators. Any thread; the
// random source is shared and atomic, so one seeded thread sees a reproducible sequence only when it is the sole user.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"

#include <cmath>
#include <limits>
#include <type_traits>

// Gathers numeric constants and static scalar helpers, many of them built on one another.
// Conversions to integers round in floating point and then go through SaturatingCast, angle
// differences go through the unwind functions, and range mapping computes a fraction and hands it
// to Lerp. Lerp in turn picks a type's own interpolation through TCustomLerp, so a specialisation
// also affects the helpers that call Lerp. Most helpers depend only on their arguments; the random
// functions instead draw on shared state.
#define UE_PI (3.1415926535897932)
#define UE_SMALL_NUMBER (1.e-8)
#define UE_KINDA_SMALL_NUMBER (1.e-4)
// A float literal just under the largest finite float, while the neighbouring constants are
// doubles. Float code that uses those is widened to double unless it casts them.
#define UE_BIG_NUMBER (3.4e+38f)
#define UE_EULERS_NUMBER (2.71828182845904523536)
#define UE_INV_PI (0.31830988618)
#define UE_HALF_PI (1.57079632679)
#define UE_TWO_PI (6.28318530717)
#define UE_DELTA (0.00001)
#define UE_DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define UE_DOUBLE_SMALL_NUMBER (1.e-8)
#define UE_DOUBLE_KINDA_SMALL_NUMBER (1.e-4)
#define UE_THRESH_QUAT_NORMALIZED (0.01)
#define UE_THRESH_VECTOR_NORMALIZED (0.01)
#define UE_THRESH_POINT_ON_PLANE (0.10)

#ifndef PI
// The short names are defined only when nothing has defined them earlier, so PI may keep another
// header's value while UE_PI is set here.
#define PI UE_PI
#endif
#ifndef SMALL_NUMBER
#define SMALL_NUMBER UE_SMALL_NUMBER
#endif
#ifndef KINDA_SMALL_NUMBER
#define KINDA_SMALL_NUMBER UE_KINDA_SMALL_NUMBER
#endif
#ifndef BIG_NUMBER
#define BIG_NUMBER UE_BIG_NUMBER
#endif
#ifndef HALF_PI
#define HALF_PI UE_HALF_PI
#endif
#ifndef DELTA
#define DELTA UE_DELTA
#endif

// Types that interpolate differently from A + Alpha * (B - A) (rotators, quaternions) specialise this.
template <typename T>
struct TCustomLerp
{
	// A specialisation sets this to true and provides a static Lerp(A, B, Alpha), which
	// FMath::Lerp then calls.
	static constexpr bool Value = false;
};

struct FMath
{
	// ---- comparisons -------------------------------------------------------------------------------------------
	template <typename T>
	static constexpr T Abs(const T A)
	{
		// The most negative signed integer has no positive counterpart, so negating it overflows.
		return (A < T(0)) ? -A : A;
	}
	template <typename T>
	static constexpr T Sign(const T A)
	{
		// Zero gives 0, and so does NaN, because both comparisons fail.
		return (A > T(0)) ? T(1) : ((A < T(0)) ? T(-1) : T(0));
	}

	template <typename A, typename B>
	static constexpr auto Max(const A X, const B Y)
	{
		// Mixed number types are compared in their common type, so an int and a double work
		// together. Signed and unsigned of the same width become unsigned: Max(-1, 1u) gives
		// 4294967295.
		if constexpr (std::is_arithmetic_v<A> && std::is_arithmetic_v<B>)
		{
			using R = std::common_type_t<A, B>;
			// If either argument is NaN the comparison fails and Y is returned, so Max(NaN, 1.0)
			// is 1 but Max(1.0, NaN) is NaN.
			return (R(X) >= R(Y)) ? R(X) : R(Y);
		}
		else
		{
			return (X >= Y) ? X : Y;
		}
	}
	template <typename A, typename B>
	static constexpr auto Min(const A X, const B Y)
	{
		if constexpr (std::is_arithmetic_v<A> && std::is_arithmetic_v<B>)
		{
			using R = std::common_type_t<A, B>;
			return (R(X) <= R(Y)) ? R(X) : R(Y);
		}
		else
		{
			return (X <= Y) ? X : Y;
		}
	}
	template <typename T>
	static constexpr T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}
	template <typename T>
	static constexpr T Min3(const T A, const T B, const T C)
	{
		return Min(Min(A, B), C);
	}

	template <typename T, typename U, typename V>
	static constexpr auto Clamp(const T X, const U MinValue, const V MaxValue)
	{
		if constexpr (std::is_arithmetic_v<T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<V>)
		{
			using R = std::common_type_t<T, U, V>;
			// A NaN input fails both tests and returns MaxValue. With reversed limits no error is
			// raised: Clamp(7, 5, 3) gives 3 and Clamp(4, 5, 3) gives 5.
			return (R(X) < R(MinValue)) ? R(MinValue) : ((R(X) < R(MaxValue)) ? R(X) : R(MaxValue));
		}
		else
		{
			return (X < MinValue) ? T(MinValue) : ((X < MaxValue) ? X : T(MaxValue));
		}
	}
	template <typename T>
	static constexpr T Square(const T A)
	{
		return A * A;
	}
	template <typename T>
	static constexpr T Cube(const T A)
	{
		return A * A * A;
	}

	template <typename T>
	static constexpr bool IsWithin(const T& Value, const T& MinValue, const T& MaxValue)
	{
		// The upper end is excluded, so the ranges 0 to 10 and 10 to 20 do not both claim 10.
		return (Value >= MinValue) && (Value < MaxValue);
	}
	template <typename T>
	static constexpr bool IsWithinInclusive(const T& Value, const T& MinValue, const T& MaxValue)
	{
		return (Value >= MinValue) && (Value <= MaxValue);
	}

	static bool IsNearlyEqual(double A, double B, double ErrorTolerance = UE_SMALL_NUMBER) { return std::abs(A - B) <= ErrorTolerance; }
	// The default tolerance is smaller than the spacing of floats near 1, so values of that size
	// must match exactly unless a larger tolerance is passed.
	static bool IsNearlyEqual(float A, float B, float ErrorTolerance = static_cast<float>(UE_SMALL_NUMBER))
	{
		return std::abs(A - B) <= ErrorTolerance;
	}
	static bool IsNearlyZero(double Value, double ErrorTolerance = UE_SMALL_NUMBER) { return std::abs(Value) <= ErrorTolerance; }
	static bool IsNearlyZero(float Value, float ErrorTolerance = static_cast<float>(UE_SMALL_NUMBER))
	{
		return std::abs(Value) <= ErrorTolerance;
	}
	static bool IsFinite(double A) { return std::isfinite(A); }
	static bool IsNaN(double A) { return std::isnan(A); }
	template <typename T>
	static constexpr bool IsPowerOfTwo(T Value)
	{
		// Subtracting 1 clears the lowest set bit and sets those below it: 8 & 7 is 0, while 6 & 5
		// is 4. Zero also returns true.
		return (Value & (Value - 1)) == T(0);
	}

	// ---- rounding: NaN gives 0, values beyond the range saturate ---------------------------------------------
	template <typename IntType>
	static IntType SaturatingCast(double Value)
	{
		// NaN has to be caught first: it fails both limit checks below and would reach a cast
		// whose result is undefined.
		if (std::isnan(Value))
		{
			return 0;
		}
		// Both limits are powers of two, so these doubles are exact.
		constexpr double Lowest = static_cast<double>(std::numeric_limits<IntType>::min());
		// This is one past the maximum, 2^31 for int32. The int64 maximum itself has no exact
		// double, so testing against this power of two avoids a rounded limit. IntType must be
		// signed, since an unsigned minimum of 0 would give no usable bound.
		constexpr double BeyondHighest = -Lowest;
		if (Value <= Lowest)
		{
			return std::numeric_limits<IntType>::min();
		}
		if (Value >= BeyondHighest)
		{
			return std::numeric_limits<IntType>::max();
		}
		// The cast drops the fraction, so callers choose the rounding beforehand.
		return static_cast<IntType>(Value);
	}
	// Rounding happens before the cast: -1.5 becomes -2, whereas casting alone would give -1.
	static int32 FloorToInt32(double F) { return SaturatingCast<int32>(std::floor(F)); }
	static int64 FloorToInt64(double F) { return SaturatingCast<int64>(std::floor(F)); }
	static int32 FloorToInt(double F) { return FloorToInt32(F); }
	static float FloorToFloat(float F) { return std::floor(F); }
	static double FloorToDouble(double F) { return std::floor(F); }
	static int32 CeilToInt32(double F) { return SaturatingCast<int32>(std::ceil(F)); }
	static int64 CeilToInt64(double F) { return SaturatingCast<int64>(std::ceil(F)); }
	static int32 CeilToInt(double F) { return CeilToInt32(F); }
	static float CeilToFloat(float F) { return std::ceil(F); }
	static double CeilToDouble(double F) { return std::ceil(F); }
	// Halves round up (towards +infinity), not away from zero: -1.5 -> -1, 2.5 -> 3.
	static int32 RoundToInt32(double F) { return FloorToInt32(F + 0.5); }
	static int64 RoundToInt64(double F) { return FloorToInt64(F + 0.5); }
	static int32 RoundToInt(double F) { return RoundToInt32(F); }
	static float RoundToFloat(float F) { return std::floor(F + 0.5f); }
	static double RoundToDouble(double F) { return std::floor(F + 0.5); }
	// Follows the current floating-point rounding mode. In the default mode 2.5 gives 2 and 3.5
	// gives 4, unlike RoundToFloat, which gives 3 and 4.
	static float RoundHalfToEven(float F) { return std::nearbyint(F); }
	static double RoundHalfToEven(double F) { return std::nearbyint(F); }
	static int32 TruncToInt32(double F) { return SaturatingCast<int32>(std::trunc(F)); }
	static int64 TruncToInt64(double F) { return SaturatingCast<int64>(std::trunc(F)); }
	static int32 TruncToInt(double F) { return TruncToInt32(F); }
	static float TruncToFloat(float F) { return std::trunc(F); }
	static double TruncToDouble(double F) { return std::trunc(F); }
	// Measured from the floor, so the result is not negative: -1.25 gives 0.75. Fractional keeps
	// the sign and gives -0.25.
	static float Frac(float F) { return F - std::floor(F); }
	static double Frac(double F) { return F - std::floor(F); }
	static float Fractional(float F) { return F - std::trunc(F); }
	static double Fractional(double F) { return F - std::trunc(F); }
	// Zero divisor gives 0 instead of NaN.
	static float Fmod(float X, float Y) { return (Y == 0.0f) ? 0.0f : std::fmod(X, Y); }
	// The result takes the sign of X: Fmod(-7, 3) is -1.
	static double Fmod(double X, double Y) { return (Y == 0.0) ? 0.0 : std::fmod(X, Y); }

	template <typename T>
	static constexpr T DivideAndRoundUp(T Dividend, T Divisor)
	{
		// Adding Divisor - 1 pushes any remainder into the next whole: 10 by 4 is 13 / 4 = 3,
		// while 8 by 4 is 11 / 4 = 2. Meant for a non-negative integer dividend and a positive
		// divisor, with a sum that fits in T.
		return (Dividend + Divisor - 1) / Divisor;
	}
	template <typename T>
	static constexpr T DivideAndRoundDown(T Dividend, T Divisor)
	{
		return Dividend / Divisor;
	}
	static uint32 FloorLog2(uint32 Value);
	static uint32 CeilLogTwo(uint32 Value);
	static uint32 RoundUpToPowerOfTwo(uint32 Value);
	static uint64 RoundUpToPowerOfTwo64(uint64 Value);

	// ---- transcendental ----------------------------------------------------------------------------------------
	template <typename T>
	static T Sqrt(T Value)
	{
		return std::sqrt(Value);
	}
	template <typename T>
	static T InvSqrt(T Value)
	{
		// Zero is not tested: it gives infinity, and a negative value gives NaN.
		return T(1) / std::sqrt(Value);
	}
	template <typename T>
	static T Sin(T Value)
	{
		return std::sin(Value);
	}
	template <typename T>
	static T Cos(T Value)
	{
		return std::cos(Value);
	}
	template <typename T>
	static T Tan(T Value)
	{
		return std::tan(Value);
	}
	// Arguments outside [-1, 1] are clamped, so rounding noise never yields NaN.
	template <typename T>
	static T Asin(T Value)
	{
		return std::asin(Clamp(Value, T(-1), T(1)));
	}
	template <typename T>
	static T Acos(T Value)
	{
		return std::acos(Clamp(Value, T(-1), T(1)));
	}
	template <typename T>
	static T Atan(T Value)
	{
		return std::atan(Value);
	}
	template <typename T>
	static T Atan2(T Y, T X)
	{
		// Y comes first. The signs of both arguments select the quadrant, which Atan of the
		// quotient cannot do.
		return std::atan2(Y, X);
	}
	template <typename T>
	static T Exp(T Value)
	{
		return std::exp(Value);
	}
	template <typename T>
	static T Exp2(T Value)
	{
		return std::exp2(Value);
	}
	template <typename T>
	static T Loge(T Value)
	{
		return std::log(Value);
	}
	template <typename T>
	static T LogX(T Base, T Value)
	{
		// Change of base: LogX(2.0, 8.0) is ln 8 / ln 2, about 3. A base of 1 divides by zero.
		return std::log(Value) / std::log(Base);
	}
	template <typename T>
	static T Log2(T Value)
	{
		return std::log2(Value);
	}
	template <typename T>
	static T Pow(T A, T B)
	{
		return std::pow(A, B);
	}
	template <typename T>
	static void SinCos(T* ScalarSin, T* ScalarCos, T Value)
	{
		*ScalarSin = std::sin(Value);
		*ScalarCos = std::cos(Value);
	}

	template <typename T>
	static constexpr auto DegreesToRadians(const T& Deg)
	{
		// Float input stays float, with the factor computed in double and narrowed once. Other
		// types, integers included, are multiplied in double, so 180 gives PI.
		if constexpr (std::is_same_v<T, float>)
		{
			return Deg * static_cast<float>(UE_DOUBLE_PI / 180.0);
		}
		else
		{
			return Deg * (UE_DOUBLE_PI / 180.0);
		}
	}
	template <typename T>
	static constexpr auto RadiansToDegrees(const T& Rad)
	{
		if constexpr (std::is_same_v<T, float>)
		{
			return Rad * static_cast<float>(180.0 / UE_DOUBLE_PI);
		}
		else
		{
			return Rad * (180.0 / UE_DOUBLE_PI);
		}
	}

	// Into (-180, 180].
	template <typename T>
	static T UnwindDegrees(T A)
	{
		// After fmod the angle lies strictly between -360 and 360, so one correction of 360 is
		// enough: 630 becomes 270 and then -90.
		A = std::fmod(A, T(360));
		if (A > T(180))
		{
			A -= T(360);
		}
		else if (A <= T(-180))
		{
			// The lower bound is included so that -180 becomes 180 and a half turn has a single
			// representation.
			A += T(360);
		}
		return A;
	}
	// Into (-PI, PI].
	template <typename T>
	static T UnwindRadians(T A)
	{
		const T TwoPi = T(2.0 * UE_DOUBLE_PI);
		A = std::fmod(A, TwoPi);
		if (A > T(UE_DOUBLE_PI))
		{
			A -= TwoPi;
		}
		else if (A <= T(-UE_DOUBLE_PI))
		{
			A += TwoPi;
		}
		return A;
	}
	template <typename T>
	static T FindDeltaAngleDegrees(T A1, T A2)
	{
		// Unwinding the difference gives the signed short way round: from 350 to 10 the raw -340
		// becomes 20.
		return UnwindDegrees(A2 - A1);
	}
	template <typename T>
	static T FindDeltaAngleRadians(T A1, T A2)
	{
		return UnwindRadians(A2 - A1);
	}
	// Clamps an angle in degrees to [Min, Max] going the short way round; result in (-180, 180].
	static double ClampAngle(double AngleDegrees, double MinAngleDegrees, double MaxAngleDegrees);

	// Wraps X into [Min, Max] treating the range as circular (integers: Max is included and Max + 1 wraps to Min).
	template <typename T>
	static T Wrap(const T X, const T MinValue, const T MaxValue)
	{
		if constexpr (std::is_integral_v<T>)
		{
			// The extra 1 counts MaxValue as part of the range, so 0 to 9 has size 10. Then 12
			// maps to 2, and -1 leaves remainder -1, which is corrected to 9.
			const T Size = MaxValue - MinValue + 1;
			if (Size <= 0)
			{
				// Reversed limits end here, before the modulo could divide by zero.
				return MinValue;
			}
			T Offset = (X - MinValue) % Size;
			if (Offset < 0)
			{
				Offset += Size;
			}
			return MinValue + Offset;
		}
		else
		{
			const T Size = MaxValue - MinValue;
			// An empty range returns its only value, because fmod by 0 would give NaN.
			if (Size == T(0))
			{
				return MaxValue;
			}
			// In the range 0 to 360, -90 becomes 270. Unlike the integer branch, an X equal to
			// MaxValue has offset 0 and comes back as MinValue.
			T Offset = std::fmod(X - MinValue, Size);
			if (Offset < T(0))
			{
				Offset += Size;
			}
			return MinValue + Offset;
		}
	}
	template <typename T>
	static T GridSnap(T Location, T Grid)
	{
		// Adding half a cell before the floor picks the nearest line: with a grid of 5, 7 gives 5
		// and 8 gives 10. A grid of 0 turns snapping off.
		return (Grid == T(0)) ? Location : (std::floor((Location + Grid / T(2)) / Grid) * Grid);
	}

	// ---- interpolation -----------------------------------------------------------------------------------------
	template <typename T, typename U>
	static T Lerp(const T& A, const T& B, const U& Alpha)
	{
		if constexpr (TCustomLerp<T>::Value)
		{
			return TCustomLerp<T>::Lerp(A, B, Alpha);
		}
		else
		{
			// Alpha is not clamped, so Lerp(10.0, 20.0, 1.5) extrapolates to 25. Rounding in B - A
			// can make the result at Alpha = 1 differ slightly from B.
			return static_cast<T>(A + Alpha * (B - A));
		}
	}
	template <typename T>
	static T LerpStable(const T& A, const T& B, double Alpha)
	{
		// Weighting both ends separately reproduces finite A at Alpha 0 and finite B at Alpha 1
		// exactly.
		return static_cast<T>((A * (1.0 - Alpha)) + (B * Alpha));
	}
	template <typename T>
	static T GetRangePct(T MinValue, T MaxValue, T Value)
	{
		const T Divisor = MaxValue - MinValue;
		// A range of almost no width acts as a step instead of dividing by nearly zero: with both
		// ends at 5, a value of 5 gives 1 and 4 gives 0.
		if (IsNearlyZero(static_cast<double>(Divisor)))
		{
			return (Value >= MaxValue) ? T(1) : T(0);
		}
		return (Value - MinValue) / Divisor;
	}
	static double GetMappedRangeValueClamped(double InMin, double InMax, double OutMin, double OutMax, double Value)
	{
		// Clamping the fraction keeps the output within its range: mapping 0..10 to 0..100, a
		// value of 15 gives 100 here and 150 in the unclamped form. A reversed input range also
		// works, since both differences change sign.
		const double ClampedPct = Clamp(GetRangePct(InMin, InMax, Value), 0.0, 1.0);
		return Lerp(OutMin, OutMax, ClampedPct);
	}
	static double GetMappedRangeValueUnclamped(double InMin, double InMax, double OutMin, double OutMax, double Value)
	{
		return Lerp(OutMin, OutMax, GetRangePct(InMin, InMax, Value));
	}
	template <typename T>
	static T SmoothStep(T A, T B, T X)
	{
		if (X < A)
		{
			return T(0);
		}
		// When A equals B, any ordinary X returns here or above, so the division below does not
		// meet a zero width.
		if (X >= B)
		{
			return T(1);
		}
		const T InterpFraction = (X - A) / (B - A);
		// The curve is flat at both ends and passes through 0.5 halfway: a fraction of 0.25 gives
		// 0.0625 * 2.5 = 0.15625.
		return InterpFraction * InterpFraction * (T(3) - T(2) * InterpFraction);
	}
	template <typename T>
	static T InterpEaseInOut(const T& A, const T& B, double Alpha, double Exponent)
	{
		// Two mirrored power curves meet at 0.5. With exponent 2, Alpha 0.25 gives 0.125 and 0.75
		// gives 0.875. Alpha should stay in [0, 1], because outside it pow receives a negative
		// base.
		const double Eased = (Alpha < 0.5) ? 0.5 * std::pow(2.0 * Alpha, Exponent) : 1.0 - 0.5 * std::pow(2.0 * (1.0 - Alpha), Exponent);
		return Lerp(A, B, Eased);
	}

	// Moves Current towards Target by a fraction DeltaTime * InterpSpeed of the remaining distance (clamped to 1);
	// InterpSpeed <= 0 jumps straight to Target.
	template <typename T1, typename T2, typename T3, typename T4>
	static auto FInterpTo(T1 InCurrent, T2 InTarget, T3 InDeltaTime, T4 InInterpSpeed)
	{
		using T = std::common_type_t<T1, T2, T3, T4>;
		const T Current = T(InCurrent), Target = T(InTarget), DeltaTime = T(InDeltaTime), InterpSpeed = T(InInterpSpeed);
		if (InterpSpeed <= T(0))
		{
			return Target;
		}
		const T Dist = Target - Current;
		// Squared distance below 1e-8 means closer than 0.0001. Snapping there ends an approach
		// that would otherwise keep covering only part of the remaining distance.
		if (Dist * Dist < T(UE_SMALL_NUMBER))
		{
			return Target;
		}
		// The clamp prevents overshoot on long frames. From 0 to 100 at speed 5, a step of 0.1
		// reaches 50, while two steps of 0.05 reach 43.75, so the path depends on the frame
		// length.
		const T DeltaMove = Dist * Clamp(DeltaTime * InterpSpeed, T(0), T(1));
		return Current + DeltaMove;
	}
	// Moves at a constant rate of InterpSpeed units per second, never past Target.
	template <typename T1, typename T2, typename T3, typename T4>
	static auto FInterpConstantTo(T1 InCurrent, T2 InTarget, T3 InDeltaTime, T4 InInterpSpeed)
	{
		using T = std::common_type_t<T1, T2, T3, T4>;
		const T Current = T(InCurrent), Target = T(InTarget), DeltaTime = T(InDeltaTime), InterpSpeed = T(InInterpSpeed);
		const T Dist = Target - Current;
		if (Dist * Dist < T(UE_SMALL_NUMBER))
		{
			return Target;
		}
		const T Step = InterpSpeed * DeltaTime;
		// Limiting the distance to one step in either direction handles both signs and stops at
		// Target. From 0 to 10 at speed 20 for 0.1 the result is 2. Speed 0 leaves Current in
		// place unless it is already close enough to snap, unlike FInterpTo. The step must not be
		// negative, or the clamp limits are reversed.
		return Current + Clamp(Dist, -Step, Step);
	}
	static FVector VInterpTo(const FVector& Current, const FVector& Target, double DeltaTime, double InterpSpeed);
	static FVector VInterpConstantTo(const FVector& Current, const FVector& Target, double DeltaTime, double InterpSpeed);
	static FVector2D Vector2DInterpTo(const FVector2D& Current, const FVector2D& Target, double DeltaTime, double InterpSpeed);
	// Shortest way round on every axis; the result is normalised.
	static FRotator RInterpTo(const FRotator& Current, const FRotator& Target, double DeltaTime, double InterpSpeed);
	static FRotator RInterpConstantTo(const FRotator& Current, const FRotator& Target, double DeltaTime, double InterpSpeed);
	static FQuat QInterpTo(const FQuat& Current, const FQuat& Target, double DeltaTime, double InterpSpeed);
	static FLinearColor CInterpTo(const FLinearColor& Current, const FLinearColor& Target, float DeltaTime, float InterpSpeed);

	template <typename T, typename U>
	static T CubicInterp(const T& P0, const T& T0, const T& P1, const T& T1, const U& A)
	{
		const U A2 = A * A;
		const U A3 = A2 * A;
		// Cubic Hermite curve with end values P0 and P1 and tangents T0 and T1. The weights leave
		// only P0 at A = 0 and only P1 at A = 1; with zero tangents A = 0.5 gives the midpoint.
		return T((((2 * A3) - (3 * A2) + 1) * P0) + ((A3 - (2 * A2) + A) * T0) + ((A3 - A2) * T1) + (((-2 * A3) + (3 * A2)) * P1));
	}

	// ---- random: one process-wide 15-bit linear congruential source -------------------------------------------
	// Seeds the source (both names seed the same generator). Unseeded, it starts from a random seed.
	static void RandInit(int32 Seed);
	static void SRandInit(int32 Seed);
	static int32 GetRandSeed();
	// Uniform in [0, 32767] (RAND_MAX of the classic rand()).
	static int32 Rand();
	static constexpr int32 RandMax = 32767;
	// Rand() / 32767: uniform over 32768 values in [0, 1], both ends included.
	static float FRand();
	// Rand() / 32768: in [0, 1), never 1.
	static float SRand();
	static bool RandBool() { return (Rand() & 1) != 0; }
	// Uniform in [0, A - 1]; 0 when A <= 0.
	static int32 RandHelper(int32 A);
	static int64 RandHelper64(int64 A);
	// Inclusive of both ends.
	static int32 RandRange(int32 Min, int32 Max);
	static int64 RandRange(int64 Min, int64 Max);
	// Argument types choose the behaviour: RandRange(0, 1) returns 0 or 1, while RandRange(0.0f,
	// 1.0f) returns a fraction.
	static float RandRange(float InMin, float InMax) { return FRandRange(InMin, InMax); }
	static double RandRange(double InMin, double InMax) { return FRandRange(InMin, InMax); }
	static float FRandRange(float InMin, float InMax) { return InMin + (InMax - InMin) * FRand(); }
	// The result is a double, but it still comes from FRand, so it takes at most 32768 distinct
	// values and can equal either end.
	static double FRandRange(double InMin, double InMax) { return InMin + (InMax - InMin) * static_cast<double>(FRand()); }
	// A random unit vector (uniform on the sphere).
	static FVector VRand();

	// ---- noise -------------------------------------------------------------------------------------------------
	// Improved Perlin noise (quintic fade, 12 edge gradients, the classic permutation table), in about [-1, 1],
	// 0 at integer lattice points. Non-finite input gives 0.
	static float PerlinNoise3D(const FVector& Location);
};
