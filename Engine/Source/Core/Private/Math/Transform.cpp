/*
 * Holds a transform as separate rotation, translation and scale and composes, inverts, blends and
 * converts it in that form. A point is scaled first, then rotated, then moved, and the matrix
 * export follows the same order. In a product the left operand is applied first and the right one
 * second. Inverse and GetRelativeTransform both divide through GetSafeScaleReciprocal, so a
 * flattened axis does not bring infinities into the result.
 */
#include "Math/Transform.h"

#include <fmt/printf.h>

const FTransform FTransform::Identity{};

FRotator FTransform::Rotator() const
{
	return Rotation.Rotator();
}

void FTransform::SetFromMatrix(const FMatrix& InMatrix)
{
	FMatrix M = InMatrix;
	Scale3D = M.GetScaleVector();
	// A mirroring matrix cannot be a rotation: put the mirror into the X scale.
	if (M.RotDeterminant() < 0.0)
	{
		Scale3D.X = -Scale3D.X;
		// Negating the axis along with its scale leaves their product unchanged, since (-s) *
		// (-axis) = s * axis.
		M.SetAxis(0, -M.GetScaledAxis(EAxis::X));
	}
	Rotation = FQuat(M);
	Rotation.Normalize();
	Translation = InMatrix.GetOrigin();
}

FVector FTransform::GetScaledAxis(EAxis::Type Axis) const
{
	const FVector Unit = Axis == EAxis::X ? FVector(1, 0, 0) : (Axis == EAxis::Y ? FVector(0, 1, 0) : FVector(0, 0, 1));
	return TransformVector(Unit);
}

FVector FTransform::GetUnitAxis(EAxis::Type Axis) const
{
	const FVector Unit = Axis == EAxis::X ? FVector(1, 0, 0) : (Axis == EAxis::Y ? FVector(0, 1, 0) : FVector(0, 0, 1));
	return TransformVectorNoScale(Unit);
}

FTransform FTransform::operator*(const FTransform& Other) const
{
	FTransform Result;
	// A quaternion product applies its right operand first, so this rotation stands on the right.
	Result.Rotation = Other.Rotation * Rotation;
	Result.Scale3D = Scale3D * Other.Scale3D;
	// This translation passes through all of Other: with no rotation, (1,0,0) under scale 2 and
	// offset (5,0,0) becomes (7,0,0).
	Result.Translation = Other.Rotation.RotateVector(Other.Scale3D * Translation) + Other.Translation;
	return Result;
}

FTransform FTransform::Inverse() const
{
	const FQuat InvRotation = Rotation.Inverse();
	const FVector InvScale = GetSafeScaleReciprocal(Scale3D);
	// With scale 2, no rotation and translation (4,0,0), this gives (-2,0,0), which takes the old
	// origin back to zero.
	const FVector InvTranslation = InvScale * InvRotation.RotateVector(-Translation);
	return FTransform(InvRotation, InvTranslation, InvScale);
}

FTransform FTransform::GetRelativeTransform(const FTransform& Other) const
{
	const FVector OtherInvScale = GetSafeScaleReciprocal(Other.Scale3D);
	const FQuat OtherInvRotation = Other.Rotation.Inverse();
	FTransform Result;
	Result.Scale3D = Scale3D * OtherInvScale;
	Result.Rotation = OtherInvRotation * Rotation;
	Result.Translation = OtherInvRotation.RotateVector(Translation - Other.Translation) * OtherInvScale;
	return Result;
}

void FTransform::Blend(const FTransform& Atom1, const FTransform& Atom2, float Alpha)
{
	// Near either end the atom is copied exactly, which also clamps an Alpha outside 0 to 1.
	if (Alpha <= 0.0001f)
	{
		*this = Atom1;
	}
	else if (Alpha >= 1.0f - 0.0001f)
	{
		*this = Atom2;
	}
	else
	{
		Translation = FMath::Lerp(Atom1.Translation, Atom2.Translation, static_cast<double>(Alpha));
		Scale3D = FMath::Lerp(Atom1.Scale3D, Atom2.Scale3D, static_cast<double>(Alpha));
		Rotation = FQuat::Slerp(Atom1.Rotation, Atom2.Rotation, static_cast<double>(Alpha));
	}
}

void FTransform::BlendWith(const FTransform& Other, float Alpha)
{
	// Blend writes into this object field by field, so the start pose is kept apart in a copy.
	const FTransform Self = *this;
	Blend(Self, Other, Alpha);
}

FMatrix FTransform::ToMatrixWithScale() const
{
	FMatrix Result = FQuatRotationTranslationMatrix(Rotation, Translation);
	for (int32 Row = 0; Row < 3; ++Row)
	{
		for (int32 Col = 0; Col < 3; ++Col)
		{
			// Each of the first three rows is the image of one axis, so scaling by row means
			// scaling before rotation. The translation row is left alone.
			Result.M[Row][Col] *= Scale3D[Row];
		}
	}
	return Result;
}

FMatrix FTransform::ToMatrixNoScale() const
{
	return FQuatRotationTranslationMatrix(Rotation, Translation);
}

FVector FTransform::GetSafeScaleReciprocal(const FVector& InScale, double Tolerance)
{
	FVector Result;
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		// A scale of (2,0,4) gives (0.5,0,0.25).
		Result[Axis] = std::abs(InScale[Axis]) <= Tolerance ? 0.0 : 1.0 / InScale[Axis];
	}
	return Result;
}

std::string FTransform::ToString() const
{
	const FRotator R = Rotator();
	return fmt::sprintf("%f,%f,%f|%f,%f,%f|%f,%f,%f", Translation.X, Translation.Y, Translation.Z, R.Pitch, R.Yaw, R.Roll, Scale3D.X,
		Scale3D.Y, Scale3D.Z);
}
