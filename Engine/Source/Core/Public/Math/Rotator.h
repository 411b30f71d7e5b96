// FRotator: orientation as Pitch (about Y, nose up positive), Yaw (about Z, X towards Y positive) and Roll (about X)
// in degrees, applied roll first, then pitch, then yaw, in our left-handed Z-up frame. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"

#include <fmt/printf.h>

#include <cmath>
#include <string>
#include <string_view>

struct FRotator
{
	using FReal = double;
	double Pitch = 0;
	double Yaw = 0;
	double Roll = 0;

	constexpr FRotator() = default;
	constexpr FRotator(double InPitch, double InYaw, double InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
	constexpr explicit FRotator(double InF) : Pitch(InF), Yaw(InF), Roll(InF) {}
	constexpr explicit FRotator(EForceInit) {}
	explicit FRotator(const FQuat& Quat);
	explicit FRotator(const FQuat4f& Quat);

	static const FRotator ZeroRotator;

	constexpr FRotator operator+(const FRotator& R) const { return {Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll}; }
	constexpr FRotator operator-(const FRotator& R) const { return {Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll}; }
	constexpr FRotator operator-() const { return {-Pitch, -Yaw, -Roll}; }
	constexpr FRotator operator*(double Scale) const { return {Pitch * Scale, Yaw * Scale, Roll * Scale}; }
	constexpr FRotator& operator+=(const FRotator& R)
	{
		Pitch += R.Pitch;
		Yaw += R.Yaw;
		Roll += R.Roll;
		return *this;
	}
	constexpr FRotator& operator-=(const FRotator& R)
	{
		Pitch -= R.Pitch;
		Yaw -= R.Yaw;
		Roll -= R.Roll;
		return *this;
	}
	constexpr FRotator& operator*=(double Scale)
	{
		Pitch *= Scale;
		Yaw *= Scale;
		Roll *= Scale;
		return *this;
	}
	friend constexpr FRotator operator*(double Scale, const FRotator& R) { return R * Scale; }
	// Exact; Equals compares orientation angles modulo 360.
	constexpr bool operator==(const FRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
	constexpr bool operator!=(const FRotator& R) const { return !(*this == R); }

	// Each axis compared after normalising the difference, so 359 and -1 are equal.
	bool Equals(const FRotator& R, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return std::abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && std::abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance &&
			std::abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
	}
	bool IsNearlyZero(double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return std::abs(NormalizeAxis(Pitch)) <= Tolerance && std::abs(NormalizeAxis(Yaw)) <= Tolerance &&
			std::abs(NormalizeAxis(Roll)) <= Tolerance;
	}
	constexpr bool IsZero() const { return Pitch == 0 && Yaw == 0 && Roll == 0; }
	bool ContainsNaN() const { return !std::isfinite(Pitch) || !std::isfinite(Yaw) || !std::isfinite(Roll); }
	FRotator Add(double DeltaPitch, double DeltaYaw, double DeltaRoll)
	{
		Pitch += DeltaPitch;
		Yaw += DeltaYaw;
		Roll += DeltaRoll;
		return *this;
	}

	// Into [0, 360).
	static double ClampAxis(double Angle)
	{
		Angle = std::fmod(Angle, 360.0);
		if (Angle < 0.0)
		{
			Angle += 360.0;
		}
		// fmod of a tiny negative value can round back up to exactly 360.
		return Angle >= 360.0 ? 0.0 : Angle;
	}
	// Into (-180, 180].
	static double NormalizeAxis(double Angle)
	{
		Angle = ClampAxis(Angle);
		if (Angle > 180.0)
		{
			Angle -= 360.0;
		}
		return Angle;
	}
	void Normalize()
	{
		Pitch = NormalizeAxis(Pitch);
		Yaw = NormalizeAxis(Yaw);
		Roll = NormalizeAxis(Roll);
	}
	FRotator GetNormalized() const
	{
		FRotator R(*this);
		R.Normalize();
		return R;
	}
	FRotator GetDenormalized() const { return {ClampAxis(Pitch), ClampAxis(Yaw), ClampAxis(Roll)}; }
	FRotator Clamp() const { return GetDenormalized(); }
	FRotator GetInverse() const;
	// Same orientation with pitch in [-90, 90] (a pitch past vertical flips yaw and roll by 180).
	FRotator GetEquivalentRotator() const { return {180.0 - Pitch, Yaw + 180.0, Roll + 180.0}; }
	void SetClosestToMe(FRotator& MakeClosest) const;

	// Unit direction of the X axis after rotation: (cos P cos Y, cos P sin Y, sin P).
	FVector Vector() const;
	FQuat Quaternion() const;
	// (Roll, Pitch, Yaw) as X, Y, Z.
	FVector Euler() const { return {Roll, Pitch, Yaw}; }
	static FRotator MakeFromEuler(const FVector& Euler) { return {Euler.Y, Euler.Z, Euler.X}; }
	FVector RotateVector(const FVector& V) const;
	FVector UnrotateVector(const FVector& V) const;
	void GetWindingAndRemainder(FRotator& Winding, FRotator& Remainder) const;
	double GetManhattanDistance(const FRotator& R) const
	{
		return std::abs(NormalizeAxis(Yaw - R.Yaw)) + std::abs(NormalizeAxis(Pitch - R.Pitch)) + std::abs(NormalizeAxis(Roll - R.Roll));
	}
	double GetComponentForAxis(EAxis::Type Axis) const
	{
		return Axis == EAxis::X ? Roll : (Axis == EAxis::Y ? Pitch : (Axis == EAxis::Z ? Yaw : 0.0));
	}

	std::string ToString() const { return fmt::sprintf("P=%f Y=%f R=%f", Pitch, Yaw, Roll); }
	std::string ToCompactString() const { return fmt::sprintf("P=%.2f Y=%.2f R=%.2f", Pitch, Yaw, Roll); }
	// Parses "P=1 Y=2 R=3"; false (unchanged) unless all three are present.
	bool InitFromString(std::string_view InSourceString);
};

// FMath::Lerp of rotators takes the shortest way on each axis.
template <>
struct TCustomLerp<FRotator>
{
	static constexpr bool Value = true;
	template <typename U>
	static FRotator Lerp(const FRotator& A, const FRotator& B, const U& Alpha)
	{
		return A + (B - A).GetNormalized() * static_cast<double>(Alpha);
	}
};
