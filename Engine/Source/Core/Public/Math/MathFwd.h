// Forward declarations and the float/double aliases of the math types, so headers can name them cheaply.
#pragma once

#include "CoreTypes.h"

template <typename T>
struct TVector;
template <typename T>
struct TVector2;
template <typename T>
struct TVector4;
template <typename T>
struct TQuat;
template <typename T>
struct TMatrix;
template <typename T>
struct TPlane;
template <typename T>
struct TBox;
template <typename T>
struct TSphere;
template <typename T>
struct TIntVector3;
template <typename T>
struct TIntPoint;
struct FRotator;
struct FTransform;
struct FBoxSphereBounds;
struct FLinearColor;
struct FColor;

using FVector = TVector<double>;
using FVector3d = TVector<double>;
using FVector3f = TVector<float>;
using FVector2D = TVector2<double>;
using FVector2f = TVector2<float>;
using FVector4 = TVector4<double>;
using FVector4d = TVector4<double>;
using FVector4f = TVector4<float>;
using FQuat = TQuat<double>;
using FQuat4d = TQuat<double>;
using FQuat4f = TQuat<float>;
using FMatrix = TMatrix<double>;
using FMatrix44d = TMatrix<double>;
using FMatrix44f = TMatrix<float>;
using FPlane = TPlane<double>;
using FPlane4f = TPlane<float>;
using FBox = TBox<double>;
using FBox3f = TBox<float>;
using FSphere = TSphere<double>;
using FSphere3f = TSphere<float>;
using FIntVector = TIntVector3<int32>;
using FInt64Vector = TIntVector3<int64>;
using FIntPoint = TIntPoint<int32>;
using FInt64Point = TIntPoint<int64>;

// Constructor tag of the engine: zero-initialise (the default constructors here always do).
enum EForceInit
{
	ForceInit,
	ForceInitToZero
};
enum ENoInit
{
	NoInit
};

namespace EAxis
{
enum Type
{
	None,
	X,
	Y,
	Z
};
} // namespace EAxis
