/*
 * Inverts, decomposes and converts matrices, and builds rotation, view and projection matrices.
 * Points are row vectors, so rows 0 to 2 hold the images of the axes, row 3 holds the translation,
 * and the left factor of a product acts first. The template bodies are visible only here, so the
 * explicit instantiations provide the float and double versions and must come after the member
 * definitions.
 */
#include "Math/Matrix.h"

#include "Math/Quat.h"
#include "Math/Rotator.h"

#include <fmt/format.h>

// Cofactor expansion down column 0 with alternating signs, over the full 4x4 and not just the
// rotation part.
template <typename T>
T TMatrix<T>::Determinant() const
{
	return M[0][0] *
		(M[1][1] * (M[2][2] * M[3][3] - M[2][3] * M[3][2]) - M[2][1] * (M[1][2] * M[3][3] - M[1][3] * M[3][2]) +
			M[3][1] * (M[1][2] * M[2][3] - M[1][3] * M[2][2])) -
		M[1][0] *
		(M[0][1] * (M[2][2] * M[3][3] - M[2][3] * M[3][2]) - M[2][1] * (M[0][2] * M[3][3] - M[0][3] * M[3][2]) +
			M[3][1] * (M[0][2] * M[2][3] - M[0][3] * M[2][2])) +
		M[2][0] *
		(M[0][1] * (M[1][2] * M[3][3] - M[1][3] * M[3][2]) - M[1][1] * (M[0][2] * M[3][3] - M[0][3] * M[3][2]) +
			M[3][1] * (M[0][2] * M[1][3] - M[0][3] * M[1][2])) -
		M[3][0] *
		(M[0][1] * (M[1][2] * M[2][3] - M[1][3] * M[2][2]) - M[1][1] * (M[0][2] * M[2][3] - M[0][3] * M[2][2]) +
			M[2][1] * (M[0][2] * M[1][3] - M[0][3] * M[1][2]));
}

// Row operations turn the left half of [M | identity] into the identity, which leaves the inverse
// in the right half. A singular matrix yields a default-constructed TMatrix with no error signal,
// so a caller that must know has to test beforehand.
template <typename T>
TMatrix<T> TMatrix<T>::Inverse() const
{
	// Gauss-Jordan with partial pivoting in double, so float matrices invert as accurately as they can.
	double A[4][8];
	for (int32 Row = 0; Row < 4; ++Row)
	{
		for (int32 Col = 0; Col < 4; ++Col)
		{
			A[Row][Col] = static_cast<double>(M[Row][Col]);
			A[Row][Col + 4] = (Row == Col) ? 1.0 : 0.0;
		}
	}
	for (int32 Col = 0; Col < 4; ++Col)
	{
		int32 Pivot = Col;
		for (int32 Row = Col + 1; Row < 4; ++Row)
		{
			if (std::abs(A[Row][Col]) > std::abs(A[Pivot][Col]))
			{
				Pivot = Row;
			}
		}
		// The negated comparison also catches a NaN pivot, which a plain "<=" would let through.
		if (!(std::abs(A[Pivot][Col]) > 1e-300))
		{
			return TMatrix();
		}
		if (Pivot != Col)
		{
			for (int32 K = 0; K < 8; ++K)
			{
				std::swap(A[Pivot][K], A[Col][K]);
			}
		}
		const double InvPivot = 1.0 / A[Col][Col];
		for (int32 K = 0; K < 8; ++K)
		{
			A[Col][K] *= InvPivot;
		}
		for (int32 Row = 0; Row < 4; ++Row)
		{
			if (Row != Col)
			{
				// Must be copied before the loop, which overwrites this very entry when K reaches
				// Col.
				const double Factor = A[Row][Col];
				if (Factor != 0.0)
				{
					for (int32 K = 0; K < 8; ++K)
					{
						A[Row][K] -= Factor * A[Col][K];
					}
				}
			}
		}
	}
	TMatrix Result(ForceInit);
	for (int32 Row = 0; Row < 4; ++Row)
	{
		for (int32 Col = 0; Col < 4; ++Col)
		{
			Result.M[Row][Col] = static_cast<T>(A[Row][Col + 4]);
		}
	}
	// A pivot just above the threshold can still blow up during elimination or when narrowed to
	// float, so the result is checked once more.
	return Result.ContainsNaN() ? TMatrix() : Result;
}

// Takes the lengths of the three axis rows: (0, 3, 4) gives 5. Tolerance is compared with the
// squared length, and signs are lost, so a mirrored matrix still reports positive scale.
template <typename T>
TVector<T> TMatrix<T>::GetScaleVector(T Tolerance) const
{
	TVector<T> Scale(0, 0, 0);
	for (int32 Row = 0; Row < 3; ++Row)
	{
		const T SquareSum = M[Row][0] * M[Row][0] + M[Row][1] * M[Row][1] + M[Row][2] * M[Row][2];
		Scale[Row] = SquareSum > Tolerance ? std::sqrt(SquareSum) : T(0);
	}
	return Scale;
}

template <typename T>
TMatrix<T> TMatrix<T>::GetMatrixWithoutScale(T Tolerance) const
{
	TMatrix Result(*this);
	for (int32 Row = 0; Row < 3; ++Row)
	{
		const T SquareSum = M[Row][0] * M[Row][0] + M[Row][1] * M[Row][1] + M[Row][2] * M[Row][2];
		// Rows too short to normalize are left as they are; the TQuat constructor then tests for
		// near-zero axes itself.
		if (SquareSum > Tolerance)
		{
			const T Scale = T(1) / std::sqrt(SquareSum);
			Result.M[Row][0] *= Scale;
			Result.M[Row][1] *= Scale;
			Result.M[Row][2] *= Scale;
		}
	}
	return Result;
}

// The scale is the left factor, so it acts before this matrix and leaves the translation alone.
template <typename T>
TMatrix<T> TMatrix<T>::ApplyScale(T Scale) const
{
	return TScaleMatrix<T>(Scale) * *this;
}

template <typename T>
FRotator TMatrix<T>::Rotator() const
{
	return ToQuat().Rotator();
}

// The TQuat constructor strips scale first and falls back to Identity when an axis is nearly zero;
// Rotator() inherits both behaviours.
template <typename T>
TQuat<T> TMatrix<T>::ToQuat() const
{
	return TQuat<T>(*this);
}

template <typename T>
std::string TMatrix<T>::ToString() const
{
	std::string Result;
	for (int32 Row = 0; Row < 4; ++Row)
	{
		Result += fmt::format("[{:g} {:g} {:g} {:g}] ", M[Row][0], M[Row][1], M[Row][2], M[Row][3]);
	}
	if (!Result.empty())
	{
		Result.pop_back();
	}
	return Result;
}

template struct TMatrix<float>;
template struct TMatrix<double>;

// Takes degrees and does the trigonometry in double even for float matrices. Yaw 90 alone makes
// row 0 (0, 1, 0) and row 1 (-1, 0, 0).
template <typename T>
TRotationTranslationMatrix<T>::TRotationTranslationMatrix(const FRotator& Rot, const TVector<T>& Origin)
{
	const double P = FMath::DegreesToRadians(Rot.Pitch);
	const double Y = FMath::DegreesToRadians(Rot.Yaw);
	const double R = FMath::DegreesToRadians(Rot.Roll);
	const double SP = std::sin(P), CP = std::cos(P), SY = std::sin(Y), CY = std::cos(Y), SR = std::sin(R), CR = std::cos(R);
	auto& M = this->M;
	// Rows are the rotated X, Y and Z axes: roll about X, then pitch about Y, then yaw about Z.
	M[0][0] = T(CP * CY);
	M[0][1] = T(CP * SY);
	M[0][2] = T(SP);
	M[0][3] = T(0);
	M[1][0] = T(SR * SP * CY - CR * SY);
	M[1][1] = T(SR * SP * SY + CR * CY);
	M[1][2] = T(-SR * CP);
	M[1][3] = T(0);
	M[2][0] = T(-(CR * SP * CY + SR * SY));
	M[2][1] = T(CY * SR - CR * SP * SY);
	M[2][2] = T(CR * CP);
	M[2][3] = T(0);
	M[3][0] = Origin.X;
	M[3][1] = Origin.Y;
	M[3][2] = Origin.Z;
	M[3][3] = T(1);
}

// Keeps the direction of XAxis and derives the other axes by cross products. The reference vector
// changes when NewX is nearly vertical, because parallel vectors have no usable cross product.
template <typename T>
TMatrix<T> TRotationMatrix<T>::MakeFromX(const TVector<T>& XAxis)
{
	const TVector<T> NewX = XAxis.GetSafeNormal();
	const TVector<T> UpVector = (std::abs(NewX.Z) < T(1.0 - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
	const TVector<T> NewY = (UpVector ^ NewX).GetSafeNormal();
	const TVector<T> NewZ = NewX ^ NewY;
	return TMatrix<T>(NewX, NewY, NewZ, TVector<T>(0, 0, 0));
}

// Same scheme around Z. Straight up, (0, 0, 1), uses the fallback reference (1, 0, 0) and gives X
// = (0, -1, 0) and Y = (1, 0, 0).
template <typename T>
TMatrix<T> TRotationMatrix<T>::MakeFromZ(const TVector<T>& ZAxis)
{
	const TVector<T> NewZ = ZAxis.GetSafeNormal();
	const TVector<T> UpVector = (std::abs(NewZ.Z) < T(1.0 - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
	const TVector<T> NewX = (UpVector ^ NewZ).GetSafeNormal();
	const TVector<T> NewY = NewZ ^ NewX;
	return TMatrix<T>(NewX, NewY, NewZ, TVector<T>(0, 0, 0));
}

template <typename T>
TMatrix<T> TRotationMatrix<T>::MakeFromXZ(const TVector<T>& XAxis, const TVector<T>& ZAxis)
{
	const TVector<T> NewX = XAxis.GetSafeNormal();
	TVector<T> Norm = ZAxis.GetSafeNormal();
	// XAxis is kept exactly while ZAxis is only a hint, rebuilt below to be perpendicular. A hint
	// that is zero or parallel to X fixes no plane, so a world axis replaces it.
	if (std::abs(NewX | Norm) > T(1.0 - UE_KINDA_SMALL_NUMBER) || Norm.IsZero())
	{
		Norm = (std::abs(NewX.Z) < T(1.0 - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
	}
	const TVector<T> NewY = (Norm ^ NewX).GetSafeNormal();
	const TVector<T> NewZ = NewX ^ NewY;
	return TMatrix<T>(NewX, NewY, NewZ, TVector<T>(0, 0, 0));
}

// Q must have unit length, or the rows pick up scale and skew. Q = (0, 0, 0.7071, 0.7071) makes ZZ
// and WZ 1, so row 0 is (0, 1, 0), the same as yaw 90.
template <typename T>
TQuatRotationTranslationMatrix<T>::TQuatRotationTranslationMatrix(const TQuat<T>& Q, const TVector<T>& Origin)
{
	const T X2 = Q.X + Q.X, Y2 = Q.Y + Q.Y, Z2 = Q.Z + Q.Z;
	const T XX = Q.X * X2, XY = Q.X * Y2, XZ = Q.X * Z2;
	const T YY = Q.Y * Y2, YZ = Q.Y * Z2, ZZ = Q.Z * Z2;
	const T WX = Q.W * X2, WY = Q.W * Y2, WZ = Q.W * Z2;
	auto& M = this->M;
	// Row i is the image of axis i, i.e. column i of the usual column-vector rotation matrix.
	M[0][0] = T(1) - (YY + ZZ);
	M[0][1] = XY + WZ;
	M[0][2] = XZ - WY;
	M[0][3] = T(0);
	M[1][0] = XY - WZ;
	M[1][1] = T(1) - (XX + ZZ);
	M[1][2] = YZ + WX;
	M[1][3] = T(0);
	M[2][0] = XZ + WY;
	M[2][1] = YZ - WX;
	M[2][2] = T(1) - (XX + YY);
	M[2][3] = T(0);
	M[3][0] = Origin.X;
	M[3][1] = Origin.Y;
	M[3][2] = Origin.Z;
	M[3][3] = T(1);
}

template <typename T>
TScaleRotationTranslationMatrix<T>::TScaleRotationTranslationMatrix(const TVector<T>& Scale, const FRotator& Rot, const TVector<T>& Origin)
{
	const TRotationTranslationMatrix<T> R(Rot, Origin);
	this->M[3][0] = Origin.X;
	this->M[3][1] = Origin.Y;
	this->M[3][2] = Origin.Z;
	this->M[3][3] = T(1);
	for (int32 Row = 0; Row < 3; ++Row)
	{
		for (int32 Col = 0; Col < 3; ++Col)
		{
			// Scaling whole rows applies the scale along the local axes before the rotation; the
			// origin stays unscaled.
			this->M[Row][Col] = R.M[Row][Col] * Scale[Row];
		}
		this->M[Row][3] = T(0);
	}
}

// Builds a world-to-view matrix: the camera axes go into columns, which is the transpose and so
// the inverse of the camera's rotation. UpVector must not be parallel to the view direction, or
// the cross product has no direction.
template <typename T>
TLookAtMatrix<T>::TLookAtMatrix(const TVector<T>& EyePosition, const TVector<T>& LookAtPosition, const TVector<T>& UpVector)
{
	const TVector<T> ZAxis = (LookAtPosition - EyePosition).GetSafeNormal();
	const TVector<T> XAxis = (UpVector ^ ZAxis).GetSafeNormal();
	const TVector<T> YAxis = ZAxis ^ XAxis;
	auto& M = this->M;
	for (int32 Row = 0; Row < 3; ++Row)
	{
		M[Row][0] = XAxis[Row];
		M[Row][1] = YAxis[Row];
		M[Row][2] = ZAxis[Row];
		M[Row][3] = T(0);
	}
	// Minus binds tighter than '|', so each entry is the dot product of the negated eye position
	// with an axis, which sends the eye to the origin.
	M[3][0] = -EyePosition | XAxis;
	M[3][1] = -EyePosition | YAxis;
	M[3][2] = -EyePosition | ZAxis;
	M[3][3] = T(1);
}

namespace
{
// What a perspective projection holds whichever way its depth runs: X and Y scaled by the field of view and the
// aspect, W taken from view Z, zeros elsewhere. ZScale and ZOffset map view Z to depth.
template <typename T>
void SetPerspective(TMatrix<T>& Matrix, T HalfFOVX, T Width, T Height, T ZScale, T ZOffset)
{
	auto& M = Matrix.M;
	// HalfFOVX is in radians. At 45 degrees InvTan is 1, and a 1920 by 1080 view gets a Y scale of
	// about 1.78.
	const T InvTan = T(1) / std::tan(HalfFOVX);
	M[0][0] = InvTan;
	M[0][1] = M[0][2] = M[0][3] = T(0);
	M[1][1] = Width * InvTan / Height;
	M[1][0] = M[1][2] = M[1][3] = T(0);
	M[2][0] = M[2][1] = T(0);
	M[2][2] = ZScale;
	M[2][3] = T(1);
	M[3][0] = M[3][1] = T(0);
	M[3][2] = ZOffset;
	M[3][3] = T(0);
}
} // namespace

// After the divide by W, depth is ZScale + ZOffset / Z, running from 0 at MinZ to 1 at MaxZ. Equal
// planes would divide by zero, so they mean no far limit: depth becomes 1 - MinZ / Z.
template <typename T>
TPerspectiveMatrix<T>::TPerspectiveMatrix(T HalfFOVX, T Width, T Height, T MinZ, T MaxZ)
{
	const bool bFlat = MinZ == MaxZ;
	SetPerspective<T>(*this, HalfFOVX, Width, Height, bFlat ? T(1) : MaxZ / (MaxZ - MinZ), bFlat ? -MinZ : -MinZ * MaxZ / (MaxZ - MinZ));
}

// Depth runs from 1 at MinZ to 0 at MaxZ; with equal planes it is MinZ / Z, which approaches 0
// with distance.
template <typename T>
TReversedZPerspectiveMatrix<T>::TReversedZPerspectiveMatrix(T HalfFOVX, T Width, T Height, T MinZ, T MaxZ)
{
	const bool bFlat = MinZ == MaxZ;
	SetPerspective<T>(*this, HalfFOVX, Width, Height, bFlat ? T(0) : MinZ / (MinZ - MaxZ), bFlat ? MinZ : -MaxZ * MinZ / (MinZ - MaxZ));
}

// Width and Height act as half extents, since X = Width maps to 1; a zero extent gets scale 1 to
// avoid the division. Depth is (Z + ZOffset) * ZScale.
template <typename T>
TOrthoMatrix<T>::TOrthoMatrix(T Width, T Height, T ZScale, T ZOffset)
{
	auto& M = this->M;
	*static_cast<TMatrix<T>*>(this) = TMatrix<T>(ForceInit);
	M[0][0] = Width != T(0) ? T(1) / Width : T(1);
	M[1][1] = Height != T(0) ? T(1) / Height : T(1);
	M[2][2] = ZScale;
	M[3][2] = ZOffset * ZScale;
	M[3][3] = T(1);
}

template struct TRotationTranslationMatrix<float>;
template struct TRotationTranslationMatrix<double>;
template struct TRotationMatrix<float>;
template struct TRotationMatrix<double>;
template struct TQuatRotationTranslationMatrix<float>;
template struct TQuatRotationTranslationMatrix<double>;
template struct TScaleRotationTranslationMatrix<float>;
template struct TScaleRotationTranslationMatrix<double>;
template struct TLookAtMatrix<float>;
template struct TLookAtMatrix<double>;
template struct TPerspectiveMatrix<float>;
template struct TPerspectiveMatrix<double>;
template struct TReversedZPerspectiveMatrix<float>;
template struct TReversedZPerspectiveMatrix<double>;
template struct TOrthoMatrix<float>;
template struct TOrthoMatrix<double>;
