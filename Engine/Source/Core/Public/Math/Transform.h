// FTransform: scale, then rotation, then translation (p' = R(S * p) + T). A * B applies A first, then B, as
// the game code composes them; exact for uniform scale or scale along the rotated axes. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/Matrix.h"
#include "Math/MathFwd.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

#include <string>

// Keeps rotation, translation and scale as three separate members and maps points and directions
// through them without building a matrix. Position calls use all three, vector calls leave out the
// translation, and the NoScale forms leave out the scale; the inverse calls undo the same steps in
// reverse order. Matrices enter through SetFromMatrix and leave through the ToMatrix calls. The
// setters store a quaternion as given, so a caller whose rotation has drifted from unit length
// calls NormalizeRotation itself.
struct FTransform
{
	static const FTransform Identity;

	FTransform() = default;
	explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
	explicit FTransform(const FQuat& InRotation) : Rotation(InRotation) {}
	explicit FTransform(const FRotator& InRotation) : Rotation(InRotation) {}
	FTransform(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale3D = FVector(1, 1, 1))
		: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
	{
	}
	FTransform(const FRotator& InRotation, const FVector& InTranslation, const FVector& InScale3D = FVector(1, 1, 1))
		: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
	{
	}
	// Decomposes scale, rotation and translation (shear is lost; a mirror goes into negative X scale).
	explicit FTransform(const FMatrix& InMatrix) { SetFromMatrix(InMatrix); }
	// From three axis rows and a translation, as a matrix would hold them.
	FTransform(const FVector& InX, const FVector& InY, const FVector& InZ, const FVector& InTranslation)
	{
		// Building a matrix first sends the rows through the same decomposition as the matrix
		// constructor, so rows that are not unit length end up as scale.
		SetFromMatrix(FMatrix(InX, InY, InZ, InTranslation));
	}

	// ---- components --------------------------------------------------------------------------------------------
	const FVector& GetLocation() const { return Translation; }
	const FVector& GetTranslation() const { return Translation; }
	const FQuat& GetRotation() const { return Rotation; }
	const FVector& GetScale3D() const { return Scale3D; }
	FRotator Rotator() const;
	void SetLocation(const FVector& V) { Translation = V; }
	void SetTranslation(const FVector& V) { Translation = V; }
	void SetRotation(const FQuat& Q) { Rotation = Q; }
	void SetScale3D(const FVector& S) { Scale3D = S; }
	void SetComponents(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale3D)
	{
		Rotation = InRotation;
		Translation = InTranslation;
		Scale3D = InScale3D;
	}
	void SetIdentity() { *this = FTransform(); }
	void AddToTranslation(const FVector& Delta) { Translation += Delta; }
	// The delta is the right-hand factor, where TransformRotation also puts its argument.
	// Quaternion products do not commute, so swapping the two gives another rotation.
	void ConcatenateRotation(const FQuat& DeltaRotation) { Rotation = Rotation * DeltaRotation; }
	void NormalizeRotation() { Rotation.Normalize(); }
	void SetFromMatrix(const FMatrix& InMatrix);
	FVector GetScaledAxis(EAxis::Type Axis) const;
	FVector GetUnitAxis(EAxis::Type Axis) const;

	// ---- applying ------------------------------------------------------------------------------------------------
	FVector TransformPosition(const FVector& V) const { return Rotation.RotateVector(Scale3D * V) + Translation; }
	FVector TransformPositionNoScale(const FVector& V) const { return Rotation.RotateVector(V) + Translation; }
	// For offsets and directions, which have no position. Non-uniform scale can bend a direction,
	// and a unit input need not stay unit.
	FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scale3D * V); }
	FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
	// Zero scale components give 0 on that axis rather than infinity.
	FVector InverseTransformPosition(const FVector& V) const
	{
		// The reverse of TransformPosition: (12, 4, 6) with translation (10, 0, 0) and scale 2
		// goes to (2, 4, 6) and then (1, 2, 3). Dividing by the scale before unrotating would
		// apply it along the wrong axes.
		return Rotation.UnrotateVector(V - Translation) * GetSafeScaleReciprocal(Scale3D);
	}
	FVector InverseTransformPositionNoScale(const FVector& V) const { return Rotation.UnrotateVector(V - Translation); }
	FVector InverseTransformVector(const FVector& V) const { return Rotation.UnrotateVector(V) * GetSafeScaleReciprocal(Scale3D); }
	FVector InverseTransformVectorNoScale(const FVector& V) const { return Rotation.UnrotateVector(V); }
	// Scale takes no part, so a mirroring negative scale is not reflected in the result.
	FQuat TransformRotation(const FQuat& Q) const { return Rotation * Q; }
	FQuat InverseTransformRotation(const FQuat& Q) const { return Rotation.Inverse() * Q; }

	// ---- combining -----------------------------------------------------------------------------------------------
	// A * B: first A, then B.
	FTransform operator*(const FTransform& Other) const;
	// The product is a complete temporary before the assignment, so T *= T works. Multiply relies
	// on the same thing when its output is also one of its inputs.
	FTransform& operator*=(const FTransform& Other) { return *this = *this * Other; }
	// The quaternion becomes a transform without offset and with unit scale, applied second, so it
	// swings the translation around the origin too.
	FTransform operator*(const FQuat& Other) const { return *this * FTransform(Other); }
	static void Multiply(FTransform* OutTransform, const FTransform* A, const FTransform* B) { *OutTransform = *A * *B; }
	FTransform Inverse() const;
	// The transform R with R * Other == *this.
	FTransform GetRelativeTransform(const FTransform& Other) const;
	// Location and scale lerped, rotation slerped.
	void Blend(const FTransform& Atom1, const FTransform& Atom2, float Alpha);
	void BlendWith(const FTransform& Other, float Alpha);

	FMatrix ToMatrixWithScale() const;
	FMatrix ToMatrixNoScale() const;
	// Inverts the matrix rather than calling Inverse(), because the inverse of a rotated
	// non-uniform scale can contain shear, which a matrix holds and this type does not.
	FMatrix ToInverseMatrixWithScale() const { return ToMatrixWithScale().Inverse(); }

	bool Equals(const FTransform& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		// One absolute tolerance serves quaternion components, distances and scale factors alike,
		// so a value loose enough for positions may be far too loose for rotation.
		return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) &&
			Scale3D.Equals(Other.Scale3D, Tolerance);
	}
	bool EqualsNoScale(const FTransform& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance);
	}
	bool IsRotationNormalized() const { return Rotation.IsNormalized(); }
	bool ContainsNaN() const { return Rotation.ContainsNaN() || Translation.ContainsNaN() || Scale3D.ContainsNaN(); }
	// Signs are ignored: scale (-3, 1, 2) gives 3 here and 1 from GetMinimumAxisScale.
	double GetMaximumAxisScale() const { return Scale3D.GetAbsMax(); }
	double GetMinimumAxisScale() const { return Scale3D.GetAbsMin(); }

	static FVector GetSafeScaleReciprocal(const FVector& InScale, double Tolerance = UE_SMALL_NUMBER);
	// "translation|rotator|scale", each in its own ToString form.
	std::string ToString() const;

private:
	// These defaults form the identity, and SetIdentity depends on them. Scale has to start at
	// one, since zero would collapse every transformed point onto the translation.
	FQuat Rotation = FQuat::Identity;
	FVector Translation = FVector(0, 0, 0);
	FVector Scale3D = FVector(1, 1, 1);
};

using FTransform3d = FTransform;
