/*
 * Turns direction vectors into rotators and quaternions, builds two axes perpendicular to a
 * vector, and parses labelled components. Both orientation conversions go through Rotation. The
 * templates are instantiated at the end for float and double.
 */
#include "Math/Vector.h"

#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "MathParse.h"

template <typename T>
FRotator TVector<T>::Rotation() const
{
	const double DX = X, DY = Y, DZ = Z;
	const double Yaw = FMath::RadiansToDegrees(std::atan2(DY, DX));
	const double Pitch = FMath::RadiansToDegrees(std::atan2(DZ, std::sqrt(DX * DX + DY * DY)));
	// A direction does not determine roll, so it is zero; (0,0,1) gives pitch 90 and yaw 0.
	return FRotator(Pitch, Yaw, 0.0);
}

template <typename T>
FRotator TVector<T>::ToOrientationRotator() const
{
	return Rotation();
}

template <typename T>
TQuat<T> TVector<T>::ToOrientationQuat() const
{
	return TQuat<T>(Rotation());
}

template <typename T>
void TVector<T>::FindBestAxisVectors(TVector& Axis1, TVector& Axis2) const
{
	const T NX = std::abs(X), NY = std::abs(Y), NZ = std::abs(Z);
	// Starting from Z for a vector along Z would leave nothing after the projection is removed.
	if (NZ > NX && NZ > NY)
	{
		Axis1 = TVector(1, 0, 0);
	}
	else
	{
		Axis1 = TVector(0, 0, 1);
	}
	// Removing the projection this way needs a vector of unit length.
	Axis1 = (Axis1 - *this * (Axis1 | *this)).GetSafeNormal();
	Axis2 = Axis1 ^ *this;
}

template <typename T>
bool TVector<T>::InitFromString(std::string_view InSourceString)
{
	double InX = 0, InY = 0, InZ = 0;
	if (BwMathPrivate::ParseLabeledNumber(InSourceString, "X", InX) && BwMathPrivate::ParseLabeledNumber(InSourceString, "Y", InY) &&
		BwMathPrivate::ParseLabeledNumber(InSourceString, "Z", InZ))
	{
		X = T(InX);
		Y = T(InY);
		Z = T(InZ);
		return true;
	}
	return false;
}

template struct TVector<float>;
template struct TVector<double>;
