// 4x4 matrices in the row-vector convention the game code's maths assumes: a point p becomes p * M, rows 0-2 are the
// transformed axes and row 3 the translation; A * B applies A first, then B. FMatrix (double) and FMatrix44f (float,
// for GPU uploads: M[0][0..3] is the first row in memory). Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/Plane.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"

#include <cmath>
#include <string>
#include <type_traits>

template <typename T>
struct alignas(16) TMatrix
{
	static_assert(std::is_floating_point_v<T>);
	using FReal = T;
	T M[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

	static const TMatrix Identity;

	// The identity.
	constexpr TMatrix() = default;
	// All zero for ForceInit.
	constexpr explicit TMatrix(EForceInit) : M{} {}
	constexpr TMatrix(const TPlane<T>& InX, const TPlane<T>& InY, const TPlane<T>& InZ, const TPlane<T>& InW)
		: M{{InX.X, InX.Y, InX.Z, InX.W}, {InY.X, InY.Y, InY.Z, InY.W}, {InZ.X, InZ.Y, InZ.Z, InZ.W}, {InW.X, InW.Y, InW.Z, InW.W}}
	{
	}
	// Rows X, Y, Z (w 0) and translation W (w 1).
	constexpr TMatrix(const TVector<T>& InX, const TVector<T>& InY, const TVector<T>& InZ, const TVector<T>& InW)
		: M{{InX.X, InX.Y, InX.Z, 0}, {InY.X, InY.Y, InY.Z, 0}, {InZ.X, InZ.Y, InZ.Z, 0}, {InW.X, InW.Y, InW.Z, 1}}
	{
	}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TMatrix(const TMatrix<U>& Other)
	{
		for (int32 Row = 0; Row < 4; ++Row)
		{
			for (int32 Col = 0; Col < 4; ++Col)
			{
				M[Row][Col] = static_cast<T>(Other.M[Row][Col]);
			}
		}
	}

	void SetIdentity() { *this = TMatrix(); }

	constexpr TMatrix operator*(const TMatrix& Other) const
	{
		TMatrix Result(ForceInit);
		for (int32 Row = 0; Row < 4; ++Row)
		{
			for (int32 Col = 0; Col < 4; ++Col)
			{
				T Sum = 0;
				for (int32 K = 0; K < 4; ++K)
				{
					Sum += M[Row][K] * Other.M[K][Col];
				}
				Result.M[Row][Col] = Sum;
			}
		}
		return Result;
	}
	constexpr TMatrix& operator*=(const TMatrix& Other) { return *this = *this * Other; }
	constexpr TMatrix operator+(const TMatrix& Other) const
	{
		TMatrix Result(ForceInit);
		for (int32 I = 0; I < 16; ++I)
		{
			Result.M[I / 4][I % 4] = M[I / 4][I % 4] + Other.M[I / 4][I % 4];
		}
		return Result;
	}
	constexpr TMatrix operator*(T Scale) const
	{
		TMatrix Result(ForceInit);
		for (int32 I = 0; I < 16; ++I)
		{
			Result.M[I / 4][I % 4] = M[I / 4][I % 4] * Scale;
		}
		return Result;
	}
	constexpr bool operator==(const TMatrix& Other) const
	{
		for (int32 I = 0; I < 16; ++I)
		{
			if (M[I / 4][I % 4] != Other.M[I / 4][I % 4])
			{
				return false;
			}
		}
		return true;
	}
	constexpr bool operator!=(const TMatrix& Other) const { return !(*this == Other); }
	bool Equals(const TMatrix& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		for (int32 I = 0; I < 16; ++I)
		{
			if (std::abs(M[I / 4][I % 4] - Other.M[I / 4][I % 4]) > Tolerance)
			{
				return false;
			}
		}
		return true;
	}

	// Row vector times matrix.
	constexpr TVector4<T> TransformFVector4(const TVector4<T>& P) const
	{
		return {P.X * M[0][0] + P.Y * M[1][0] + P.Z * M[2][0] + P.W * M[3][0],
			P.X * M[0][1] + P.Y * M[1][1] + P.Z * M[2][1] + P.W * M[3][1], P.X * M[0][2] + P.Y * M[1][2] + P.Z * M[2][2] + P.W * M[3][2],
			P.X * M[0][3] + P.Y * M[1][3] + P.Z * M[2][3] + P.W * M[3][3]};
	}
	// W = 1 (translation applies); no perspective divide.
	constexpr TVector4<T> TransformPosition(const TVector<T>& V) const { return TransformFVector4(TVector4<T>(V.X, V.Y, V.Z, T(1))); }
	TVector<T> InverseTransformPosition(const TVector<T>& V) const { return InverseFast().TransformPosition(V).XYZ(); }
	// W = 0 (no translation).
	constexpr TVector4<T> TransformVector(const TVector<T>& V) const { return TransformFVector4(TVector4<T>(V.X, V.Y, V.Z, T(0))); }
	TVector<T> InverseTransformVector(const TVector<T>& V) const { return InverseFast().TransformVector(V).XYZ(); }

	constexpr TMatrix GetTransposed() const
	{
		TMatrix Result(ForceInit);
		for (int32 Row = 0; Row < 4; ++Row)
		{
			for (int32 Col = 0; Col < 4; ++Col)
			{
				Result.M[Row][Col] = M[Col][Row];
			}
		}
		return Result;
	}
	T Determinant() const;
	// Determinant of the upper 3x3 (negative when the matrix mirrors).
	T RotDeterminant() const
	{
		return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[1][0] * (M[0][1] * M[2][2] - M[0][2] * M[2][1]) +
			M[2][0] * (M[0][1] * M[1][2] - M[0][2] * M[1][1]);
	}
	// General inverse; the identity when the matrix is singular (never NaN).
	TMatrix Inverse() const;
	// Same as Inverse; the general inverse is fast enough for every caller.
	TMatrix InverseFast() const { return Inverse(); }

	constexpr TVector<T> GetOrigin() const { return {M[3][0], M[3][1], M[3][2]}; }
	void SetOrigin(const TVector<T>& O)
	{
		M[3][0] = O.X;
		M[3][1] = O.Y;
		M[3][2] = O.Z;
	}
	TMatrix RemoveTranslation() const
	{
		TMatrix Result(*this);
		Result.M[3][0] = Result.M[3][1] = Result.M[3][2] = 0;
		return Result;
	}
	TMatrix ConcatTranslation(const TVector<T>& Translation) const
	{
		TMatrix Result(*this);
		Result.M[3][0] += Translation.X;
		Result.M[3][1] += Translation.Y;
		Result.M[3][2] += Translation.Z;
		return Result;
	}
	constexpr TVector<T> GetScaledAxis(EAxis::Type Axis) const
	{
		const int32 Row = Axis == EAxis::X ? 0 : (Axis == EAxis::Y ? 1 : 2);
		return {M[Row][0], M[Row][1], M[Row][2]};
	}
	TVector<T> GetUnitAxis(EAxis::Type Axis) const { return GetScaledAxis(Axis).GetSafeNormal(); }
	void GetScaledAxes(TVector<T>& X, TVector<T>& Y, TVector<T>& Z) const
	{
		X = GetScaledAxis(EAxis::X);
		Y = GetScaledAxis(EAxis::Y);
		Z = GetScaledAxis(EAxis::Z);
	}
	void SetAxis(int32 Row, const TVector<T>& Axis)
	{
		M[Row][0] = Axis.X;
		M[Row][1] = Axis.Y;
		M[Row][2] = Axis.Z;
	}
	// Length of each axis row.
	TVector<T> GetScaleVector(T Tolerance = T(UE_SMALL_NUMBER)) const;
	// Axis rows scaled to unit length; translation kept.
	TMatrix GetMatrixWithoutScale(T Tolerance = T(UE_SMALL_NUMBER)) const;
	void RemoveScaling(T Tolerance = T(UE_SMALL_NUMBER)) { *this = GetMatrixWithoutScale(Tolerance); }
	TMatrix ApplyScale(T Scale) const;
	FRotator Rotator() const;
	TQuat<T> ToQuat() const;
	bool ContainsNaN() const
	{
		for (int32 I = 0; I < 16; ++I)
		{
			if (!std::isfinite(M[I / 4][I % 4]))
			{
				return true;
			}
		}
		return false;
	}
	std::string ToString() const;
};

template <typename T>
const TMatrix<T> TMatrix<T>::Identity{};

template <typename T>
constexpr TVector4<T> operator*(const TVector4<T>& V, const TMatrix<T>& M)
{
	return M.TransformFVector4(V);
}

extern template struct TMatrix<float>;
extern template struct TMatrix<double>;

// ---- constructors of common matrices (classes deriving from FMatrix, as the game code names them) -------------

template <typename T>
struct TTranslationMatrix : public TMatrix<T>
{
	explicit TTranslationMatrix(const TVector<T>& Delta) : TMatrix<T>(TVector<T>(1, 0, 0), TVector<T>(0, 1, 0), TVector<T>(0, 0, 1), Delta)
	{
	}
	static TMatrix<T> Make(const TVector<T>& Delta) { return TTranslationMatrix(Delta); }
};
template <typename T>
struct TScaleMatrix : public TMatrix<T>
{
	explicit TScaleMatrix(T Scale) : TScaleMatrix(TVector<T>(Scale)) {}
	explicit TScaleMatrix(const TVector<T>& Scale)
		: TMatrix<T>(TVector<T>(Scale.X, 0, 0), TVector<T>(0, Scale.Y, 0), TVector<T>(0, 0, Scale.Z), TVector<T>(0, 0, 0))
	{
	}
	static TMatrix<T> Make(const TVector<T>& Scale) { return TScaleMatrix(Scale); }
};
// Rotation then translation, as FRotator orders its axes.
template <typename T>
struct TRotationTranslationMatrix : public TMatrix<T>
{
	TRotationTranslationMatrix(const FRotator& Rot, const TVector<T>& Origin);
	static TMatrix<T> Make(const FRotator& Rot, const TVector<T>& Origin) { return TRotationTranslationMatrix(Rot, Origin); }
};
template <typename T>
struct TRotationMatrix : public TRotationTranslationMatrix<T>
{
	explicit TRotationMatrix(const FRotator& Rot) : TRotationTranslationMatrix<T>(Rot, TVector<T>(0, 0, 0)) {}
	static TMatrix<T> Make(const FRotator& Rot) { return TRotationMatrix(Rot); }
	static TMatrix<T> Make(const TQuat<T>& Rot) { return Rot.ToMatrix(); }
	// X axis along XAxis (the other axes chosen to be orthonormal with it).
	static TMatrix<T> MakeFromX(const TVector<T>& XAxis);
	static TMatrix<T> MakeFromZ(const TVector<T>& ZAxis);
	// X along XAxis, Z as close to ZAxis as orthogonality allows.
	static TMatrix<T> MakeFromXZ(const TVector<T>& XAxis, const TVector<T>& ZAxis);
};
template <typename T>
struct TQuatRotationTranslationMatrix : public TMatrix<T>
{
	TQuatRotationTranslationMatrix(const TQuat<T>& Q, const TVector<T>& Origin);
	static TMatrix<T> Make(const TQuat<T>& Q, const TVector<T>& Origin) { return TQuatRotationTranslationMatrix(Q, Origin); }
};
template <typename T>
struct TQuatRotationMatrix : public TQuatRotationTranslationMatrix<T>
{
	explicit TQuatRotationMatrix(const TQuat<T>& Q) : TQuatRotationTranslationMatrix<T>(Q, TVector<T>(0, 0, 0)) {}
	static TMatrix<T> Make(const TQuat<T>& Q) { return TQuatRotationMatrix(Q); }
};
template <typename T>
struct TScaleRotationTranslationMatrix : public TMatrix<T>
{
	TScaleRotationTranslationMatrix(const TVector<T>& Scale, const FRotator& Rot, const TVector<T>& Origin);
};
// View matrix of a camera at EyePosition looking at LookAtPosition: view space has X right, Y up, Z forward.
template <typename T>
struct TLookAtMatrix : public TMatrix<T>
{
	TLookAtMatrix(const TVector<T>& EyePosition, const TVector<T>& LookAtPosition, const TVector<T>& UpVector);
};
// Left-handed projection of view space (Z forward) with depth 0 at MinZ and 1 at MaxZ.
template <typename T>
struct TPerspectiveMatrix : public TMatrix<T>
{
	TPerspectiveMatrix(T HalfFOVX, T Width, T Height, T MinZ, T MaxZ);
};
// Depth 1 at MinZ falling towards 0 at MaxZ (MaxZ == MinZ: an infinite far plane).
template <typename T>
struct TReversedZPerspectiveMatrix : public TMatrix<T>
{
	TReversedZPerspectiveMatrix(T HalfFOVX, T Width, T Height, T MinZ, T MaxZ);
};
template <typename T>
struct TOrthoMatrix : public TMatrix<T>
{
	TOrthoMatrix(T Width, T Height, T ZScale, T ZOffset);
};

using FTranslationMatrix = TTranslationMatrix<double>;
using FScaleMatrix = TScaleMatrix<double>;
using FRotationMatrix = TRotationMatrix<double>;
using FRotationTranslationMatrix = TRotationTranslationMatrix<double>;
using FQuatRotationMatrix = TQuatRotationMatrix<double>;
using FQuatRotationTranslationMatrix = TQuatRotationTranslationMatrix<double>;
using FScaleRotationTranslationMatrix = TScaleRotationTranslationMatrix<double>;
using FLookAtMatrix = TLookAtMatrix<double>;
using FPerspectiveMatrix = TPerspectiveMatrix<double>;
using FReversedZPerspectiveMatrix = TReversedZPerspectiveMatrix<double>;
using FOrthoMatrix = TOrthoMatrix<double>;
using FTranslationMatrix44f = TTranslationMatrix<float>;
using FRotationMatrix44f = TRotationMatrix<float>;
using FPerspectiveMatrix44f = TPerspectiveMatrix<float>;
using FReversedZPerspectiveMatrix44f = TReversedZPerspectiveMatrix<float>;
using FLookAtMatrix44f = TLookAtMatrix<float>;
