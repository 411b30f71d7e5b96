#include "Math/Quat.h"

#include "Math/Matrix.h"
#include "Math/Rotator.h"

template <typename T>
TQuat<T>::TQuat(const FRotator& R)
{
	// Half angles; the product of the roll, pitch and yaw quaternions in that order, with pitch and roll turning
	// the opposite way to the right-hand rule about +Y and +X, which is what nose-up pitch and right-wing-down
	// roll mean in this left-handed frame.
	const double HalfP = FMath::DegreesToRadians(FRotator::ClampAxis(R.Pitch)) * 0.5;
	const double HalfY = FMath::DegreesToRadians(FRotator::ClampAxis(R.Yaw)) * 0.5;
	const double HalfR = FMath::DegreesToRadians(FRotator::ClampAxis(R.Roll)) * 0.5;
	const double SP = std::sin(HalfP), CP = std::cos(HalfP);
	const double SY = std::sin(HalfY), CY = std::cos(HalfY);
	const double SR = std::sin(HalfR), CR = std::cos(HalfR);
	X = T(CR * SP * SY - SR * CP * CY);
	Y = T(-CR * SP * CY - SR * CP * SY);
	Z = T(CR * CP * SY - SR * SP * CY);
	W = T(CR * CP * CY + SR * SP * SY);
}

template <typename T>
TQuat<T>::TQuat(const TMatrix<T>& InMatrix)
{
	// Work on a copy with unit axes so a scaled matrix still gives a unit quaternion.
	TMatrix<T> M = InMatrix.GetMatrixWithoutScale();
	if (M.GetScaledAxis(EAxis::X).IsNearlyZero(T(UE_KINDA_SMALL_NUMBER)) ||
		M.GetScaledAxis(EAxis::Y).IsNearlyZero(T(UE_KINDA_SMALL_NUMBER)) ||
		M.GetScaledAxis(EAxis::Z).IsNearlyZero(T(UE_KINDA_SMALL_NUMBER)))
	{
		*this = Identity;
		return;
	}
	// R(i, j) is the column-vector rotation matrix, the transpose of our row-vector storage.
	const auto R = [&M](int32 Row, int32 Col) { return M.M[Col][Row]; };
	const T Trace = R(0, 0) + R(1, 1) + R(2, 2);
	if (Trace > T(0))
	{
		const T S = T(0.5) / std::sqrt(Trace + T(1));
		W = T(0.25) / S;
		X = (R(2, 1) - R(1, 2)) * S;
		Y = (R(0, 2) - R(2, 0)) * S;
		Z = (R(1, 0) - R(0, 1)) * S;
	}
	else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2))
	{
		const T S = T(2) * std::sqrt(FMath::Max(T(0), T(1) + R(0, 0) - R(1, 1) - R(2, 2)));
		W = (R(2, 1) - R(1, 2)) / S;
		X = T(0.25) * S;
		Y = (R(0, 1) + R(1, 0)) / S;
		Z = (R(0, 2) + R(2, 0)) / S;
	}
	else if (R(1, 1) > R(2, 2))
	{
		const T S = T(2) * std::sqrt(FMath::Max(T(0), T(1) + R(1, 1) - R(0, 0) - R(2, 2)));
		W = (R(0, 2) - R(2, 0)) / S;
		X = (R(0, 1) + R(1, 0)) / S;
		Y = T(0.25) * S;
		Z = (R(1, 2) + R(2, 1)) / S;
	}
	else
	{
		const T S = T(2) * std::sqrt(FMath::Max(T(0), T(1) + R(2, 2) - R(0, 0) - R(1, 1)));
		W = (R(1, 0) - R(0, 1)) / S;
		X = (R(0, 2) + R(2, 0)) / S;
		Y = (R(1, 2) + R(2, 1)) / S;
		Z = T(0.25) * S;
	}
	Normalize();
}

template <typename T>
TQuat<T> TQuat<T>::MakeFromEuler(const TVector<T>& Euler)
{
	return TQuat(FRotator::MakeFromEuler(FVector(Euler)));
}

template <typename T>
FRotator TQuat<T>::Rotator() const
{
	const double QX = X, QY = Y, QZ = Z, QW = W;
	const double SingularityTest = QZ * QX - QW * QY;
	const double YawY = 2.0 * (QW * QZ + QX * QY);
	const double YawX = 1.0 - 2.0 * (QY * QY + QZ * QZ);
	// Within about 0.1 degrees of straight up or down yaw and roll share one axis; keep the heading in yaw and
	// put the rest into roll.
	constexpr double SingularityThreshold = 0.4999995;
	const double RadToDeg = 180.0 / UE_DOUBLE_PI;
	FRotator Result;
	if (SingularityTest < -SingularityThreshold)
	{
		Result.Pitch = -90.0;
		Result.Yaw = std::atan2(YawY, YawX) * RadToDeg;
		Result.Roll = FRotator::NormalizeAxis(-Result.Yaw - (2.0 * std::atan2(QX, QW) * RadToDeg));
	}
	else if (SingularityTest > SingularityThreshold)
	{
		Result.Pitch = 90.0;
		Result.Yaw = std::atan2(YawY, YawX) * RadToDeg;
		Result.Roll = FRotator::NormalizeAxis(Result.Yaw - (2.0 * std::atan2(QX, QW) * RadToDeg));
	}
	else
	{
		Result.Pitch = std::asin(FMath::Clamp(2.0 * SingularityTest, -1.0, 1.0)) * RadToDeg;
		Result.Yaw = std::atan2(YawY, YawX) * RadToDeg;
		Result.Roll = std::atan2(-2.0 * (QW * QX + QY * QZ), 1.0 - 2.0 * (QX * QX + QY * QY)) * RadToDeg;
	}
	return Result;
}

template <typename T>
TVector<T> TQuat<T>::Euler() const
{
	return TVector<T>(Rotator().Euler());
}

template <typename T>
TMatrix<T> TQuat<T>::ToMatrix() const
{
	return TQuatRotationTranslationMatrix<T>(*this, TVector<T>(0, 0, 0));
}

template <typename T>
TQuat<T> TQuat<T>::FindBetweenNormals(const TVector<T>& A, const TVector<T>& B)
{
	return FindBetweenVectors(A, B);
}

template <typename T>
TQuat<T> TQuat<T>::FindBetweenVectors(const TVector<T>& A, const TVector<T>& B)
{
	// Half-way quaternion (A x B, |A||B| + A.B), normalised: no trigonometry and stable except near opposite.
	const T NormAB = std::sqrt(A.SizeSquared() * B.SizeSquared());
	T QW = NormAB + (A | B);
	TQuat Result;
	if (QW >= T(1e-6) * NormAB)
	{
		Result = TQuat(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X, QW);
	}
	else
	{
		// Opposite: any axis perpendicular to A gives a half turn; use the one away from A's largest component.
		QW = T(0);
		Result = std::abs(A.X) > std::abs(A.Y) ? TQuat(-A.Z, T(0), A.X, QW) : TQuat(T(0), -A.Z, A.Y, QW);
		if (Result.SizeSquared() < T(UE_SMALL_NUMBER))
		{
			Result = TQuat(T(1), T(0), T(0), T(0));
		}
	}
	Result.Normalize();
	return Result;
}

template <typename T>
TQuat<T> TQuat<T>::Slerp_NotNormalized(const TQuat& Quat1, const TQuat& Quat2, T Slerp)
{
	const T RawCosom = Quat1 | Quat2;
	const T Cosom = std::abs(RawCosom);
	T Scale0, Scale1;
	if (Cosom < T(0.9999))
	{
		const T Omega = std::acos(Cosom);
		const T InvSin = T(1) / std::sin(Omega);
		Scale0 = std::sin((T(1) - Slerp) * Omega) * InvSin;
		Scale1 = std::sin(Slerp * Omega) * InvSin;
	}
	else
	{
		Scale0 = T(1) - Slerp;
		Scale1 = Slerp;
	}
	// Take the shorter way round.
	Scale1 = RawCosom >= T(0) ? Scale1 : -Scale1;
	return TQuat(Scale0 * Quat1.X + Scale1 * Quat2.X, Scale0 * Quat1.Y + Scale1 * Quat2.Y, Scale0 * Quat1.Z + Scale1 * Quat2.Z,
		Scale0 * Quat1.W + Scale1 * Quat2.W);
}

template struct TQuat<float>;
template struct TQuat<double>;
