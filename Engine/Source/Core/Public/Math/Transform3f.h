// FTransform3f: the single-precision transform that baked animation data and per-instance arrays store.
// It is storage first: arithmetic converts to FTransform (double), so both types compose identically and the
// float form never drifts from the double one by more than the rounding of its components.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/Matrix.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Vector.h"

// Stores a rotation, translation and scale in floats and lends them to FTransform for the maths.
// Composing, inverting and mapping points each widen the members through ToTransform, run the
// double version and narrow the result again. Equals and ContainsNaN work on the floats directly.
// The members are public, and the setters write them without any checks.
struct FTransform3f
{
	static const FTransform3f Identity;

	FTransform3f() = default;
	FTransform3f(const FQuat4f& InRotation, const FVector3f& InTranslation, const FVector3f& InScale3D = FVector3f(1.0f, 1.0f, 1.0f))
		: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
	{
	}
	// Narrowing is where precision is lost: a translation of 16777217 becomes 16777216, as a float
	// mantissa has 24 bits.
	explicit FTransform3f(const FTransform& T)
		: Rotation(FQuat4f(T.GetRotation())), Translation(FVector3f(T.GetTranslation())), Scale3D(FVector3f(T.GetScale3D()))
	{
	}
	// Widens the matrix and lets FTransform decompose it, so shear and mirroring are treated as
	// they are there.
	explicit FTransform3f(const FMatrix44f& M) : FTransform3f(FTransform(FMatrix(M))) {}

	FTransform ToTransform() const { return FTransform(FQuat(Rotation), FVector(Translation), FVector(Scale3D)); }

	const FQuat4f& GetRotation() const { return Rotation; }
	const FVector3f& GetTranslation() const { return Translation; }
	const FVector3f& GetLocation() const { return Translation; }
	const FVector3f& GetScale3D() const { return Scale3D; }
	void SetRotation(const FQuat4f& Q) { Rotation = Q; }
	void SetTranslation(const FVector3f& V) { Translation = V; }
	void SetLocation(const FVector3f& V) { Translation = V; }
	void SetScale3D(const FVector3f& S) { Scale3D = S; }
	void SetIdentity() { *this = FTransform3f(); }

	// A * B applies A first, then B (the same rule as FTransform).
	FTransform3f operator*(const FTransform3f& Other) const { return FTransform3f(ToTransform() * Other.ToTransform()); }
	// Each product is rounded to float again. A long chain composed in FTransform and converted
	// once at the end rounds only once.
	FTransform3f& operator*=(const FTransform3f& Other) { return *this = *this * Other; }
	FTransform3f Inverse() const { return FTransform3f(ToTransform().Inverse()); }
	FTransform3f GetRelativeTransform(const FTransform3f& Other) const
	{
		return FTransform3f(ToTransform().GetRelativeTransform(Other.ToTransform()));
	}

	// Every call widens the whole transform again; for many points, call ToTransform once and loop
	// over the result.
	FVector3f TransformPosition(const FVector3f& V) const { return FVector3f(ToTransform().TransformPosition(FVector(V))); }
	FVector3f TransformVector(const FVector3f& V) const { return FVector3f(ToTransform().TransformVector(FVector(V))); }
	FVector3f InverseTransformPosition(const FVector3f& V) const { return FVector3f(ToTransform().InverseTransformPosition(FVector(V))); }

	FMatrix44f ToMatrixWithScale() const { return FMatrix44f(ToTransform().ToMatrixWithScale()); }
	FMatrix44f ToMatrixNoScale() const { return FMatrix44f(ToTransform().ToMatrixNoScale()); }

	// The tolerance is absolute. Floats from 1024 up are at least 2^-13, about 0.000122, apart, so
	// with the default two such coordinates match only when identical.
	bool Equals(const FTransform3f& Other, float Tolerance = 1.e-4f) const
	{
		return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) &&
			Scale3D.Equals(Other.Scale3D, Tolerance);
	}
	bool ContainsNaN() const { return Rotation.ContainsNaN() || Translation.ContainsNaN() || Scale3D.ContainsNaN(); }

	// The real part comes last, so this is the identity rotation.
	FQuat4f Rotation = FQuat4f(0.0f, 0.0f, 0.0f, 1.0f);
	FVector3f Translation = FVector3f(0.0f, 0.0f, 0.0f);
	FVector3f Scale3D = FVector3f(1.0f, 1.0f, 1.0f);
};

// Defined after the struct because the type is incomplete inside its own body; inline lets every
// file that includes the header share one object.
inline const FTransform3f FTransform3f::Identity{};
