/*
 * Converts rotators to and from directions, quaternions and text, and handles angles wound past a
 * full turn. Vectors are rotated through FRotationMatrix, while inversion goes through a
 * quaternion.
 */
#include "Math/Rotator.h"

#include "Math/Matrix.h"
#include "Math/Quat.h"
#include "MathParse.h"

const FRotator FRotator::ZeroRotator(0, 0, 0);

FRotator::FRotator(const FQuat& Quat)
{
	*this = Quat.Rotator();
}

FRotator::FRotator(const FQuat4f& Quat)
{
	*this = Quat.Rotator();
}

FRotator FRotator::GetInverse() const
{
	return Quaternion().Inverse().Rotator();
}

// Shifts MakeClosest by whole turns only: seen from yaw 350, yaw 10 becomes 370.
void FRotator::SetClosestToMe(FRotator& MakeClosest) const
{
	MakeClosest = *this + (MakeClosest - *this).GetNormalized();
}

FVector FRotator::Vector() const
{
	const double P = FMath::DegreesToRadians(Pitch);
	const double Y = FMath::DegreesToRadians(Yaw);
	const double CP = std::cos(P), SP = std::sin(P), CY = std::cos(Y), SY = std::sin(Y);
	return FVector(CP * CY, CP * SY, SP);
}

FQuat FRotator::Quaternion() const
{
	return FQuat(*this);
}

FVector FRotator::RotateVector(const FVector& V) const
{
	return FRotationMatrix(*this).TransformVector(V).XYZ();
}

FVector FRotator::UnrotateVector(const FVector& V) const
{
	// The transpose of a pure rotation is its inverse.
	return FRotationMatrix(*this).GetTransposed().TransformVector(V).XYZ();
}

void FRotator::GetWindingAndRemainder(FRotator& Winding, FRotator& Remainder) const
{
	Remainder = GetNormalized();
	// Yaw 370 splits into remainder 10 and winding 360.
	Winding = *this - Remainder;
}

bool FRotator::InitFromString(std::string_view InSourceString)
{
	double P = 0, Y = 0, R = 0;
	// All three values must parse before the rotator changes, so a failure leaves it as it was.
	if (BwMathPrivate::ParseLabeledNumber(InSourceString, "P", P) && BwMathPrivate::ParseLabeledNumber(InSourceString, "Y", Y) &&
		BwMathPrivate::ParseLabeledNumber(InSourceString, "R", R))
	{
		*this = FRotator(P, Y, R);
		return true;
	}
	return false;
}
