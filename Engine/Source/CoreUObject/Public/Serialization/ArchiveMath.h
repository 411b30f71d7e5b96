// Archive operators for Core's math types: components in declaration order, in their own precision (FVector as
// three doubles, FVector3f as three floats). Included by Serialization/Archive.h.
#pragma once

#include "Math/Box.h"
#include "Math/BoxSphereBounds.h"
#include "Math/Color.h"
#include "Math/IntPoint.h"
#include "Math/IntVector.h"
#include "Math/Matrix.h"
#include "Math/Plane.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Sphere.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"
#include "Math/Vector4.h"

// Each operator here both saves and loads: it passes the fields by reference to the archive's
// operators for their types, which write or fill them depending on the archive's direction. Since
// each << returns the archive, a chain runs left to right, and the order of its operands is the
// stored byte order. Reordering, adding or dropping a field therefore breaks data already saved.
// Most types stream their fields directly, while the box and the transform go through local copies
// that are stored back only when loading.
template <typename T>
FArchive& operator<<(FArchive& Ar, TVector<T>& V)
{
	return Ar << V.X << V.Y << V.Z;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TVector2<T>& V)
{
	return Ar << V.X << V.Y;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TVector4<T>& V)
{
	return Ar << V.X << V.Y << V.Z << V.W;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TQuat<T>& Q)
{
	return Ar << Q.X << Q.Y << Q.Z << Q.W;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TPlane<T>& P)
{
	return Ar << P.X << P.Y << P.Z << P.W;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TIntVector3<T>& V)
{
	return Ar << V.X << V.Y << V.Z;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TIntPoint<T>& P)
{
	return Ar << P.X << P.Y;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TMatrix<T>& M)
{
	// Row by row, so M[1][0] is the fifth of the sixteen values.
	for (int32 Row = 0; Row < 4; ++Row)
	{
		for (int32 Column = 0; Column < 4; ++Column)
		{
			Ar << M.M[Row][Column];
		}
	}
	return Ar;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TBox<T>& Box)
{
	// The validity flag travels as one byte: that is the stored layout of a box.
	uint8 bValid = Box.IsValid ? 1 : 0;
	Ar << Box.Min << Box.Max << bValid;
	if (Ar.IsLoading())
	{
		// Saving writes only 0 or 1, so a 2 here means bad data: the archive goes into error and
		// the box ends up invalid, though Min and Max are already overwritten. A short read yields
		// 0, which also leaves the box invalid.
		if (bValid > 1)
		{
			Ar.SetError();
			bValid = 0;
		}
		Box.IsValid = bValid != 0;
	}
	return Ar;
}

template <typename T>
FArchive& operator<<(FArchive& Ar, TSphere<T>& Sphere)
{
	return Ar << Sphere.Center << Sphere.W;
}

inline FArchive& operator<<(FArchive& Ar, FRotator& R)
{
	return Ar << R.Pitch << R.Yaw << R.Roll;
}

inline FArchive& operator<<(FArchive& Ar, FTransform& Transform)
{
	FQuat Rotation = Transform.GetRotation();
	FVector Translation = Transform.GetTranslation();
	FVector Scale3D = Transform.GetScale3D();
	Ar << Rotation << Translation << Scale3D;
	// When saving, the locals were only read, so the transform is left untouched.
	if (Ar.IsLoading())
	{
		Transform.SetRotation(Rotation);
		Transform.SetTranslation(Translation);
		Transform.SetScale3D(Scale3D);
	}
	return Ar;
}

inline FArchive& operator<<(FArchive& Ar, FBoxSphereBounds& Bounds)
{
	return Ar << Bounds.Origin << Bounds.BoxExtent << Bounds.SphereRadius;
}

inline FArchive& operator<<(FArchive& Ar, FLinearColor& Color)
{
	return Ar << Color.R << Color.G << Color.B << Color.A;
}

inline FArchive& operator<<(FArchive& Ar, FColor& Color)
{
	// Blue comes first, unlike FLinearColor: R=1, G=2, B=3, A=4 is stored as 3, 2, 1, 4.
	return Ar << Color.B << Color.G << Color.R << Color.A;
}
