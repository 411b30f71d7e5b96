/*
 * Composes bone transforms, including mirrored ones, and turns parent-relative poses into
 * component space. FillUpComponentSpaceTransforms joins a bone to its parent with
 * ComposeTransforms, which goes through matrices when a scale is negative.
 */
#include "AnimationRuntime.h"

#include <cmath>

namespace
{
bool HasNegativeScale(const FTransform& Transform)
{
	const FVector& Scale = Transform.GetScale3D();
	return Scale.X < 0.0 || Scale.Y < 0.0 || Scale.Z < 0.0;
}

FVector MatrixRow(const FMatrix& M, int32 Row)
{
	return FVector(M.M[Row][0], M.M[Row][1], M.M[Row][2]);
}
} // namespace

FTransform FAnimationRuntime::TransformFromMatrixWithScale(const FMatrix& M, const FVector& DesiredScale)
{
	FMatrix Axes = FMatrix::Identity;
	const double Signs[3] = {DesiredScale.X < 0.0 ? -1.0 : 1.0, DesiredScale.Y < 0.0 ? -1.0 : 1.0, DesiredScale.Z < 0.0 ? -1.0 : 1.0};
	bool bDegenerate = false;
	for (int32 Row = 0; Row < 3; ++Row)
	{
		const FVector Axis = MatrixRow(M, Row);
		const double Length = Axis.Size();
		// A row of near-zero length has no direction, so the rotation falls back to identity.
		if (!(Length > UE_SMALL_NUMBER))
		{
			bDegenerate = true;
			break;
		}
		// A quaternion cannot hold a mirror, so the sign is moved out of the axis and left to
		// DesiredScale: row (-2, 0, 0) with X scale -2 becomes (1, 0, 0).
		const FVector Unit = Axis * (Signs[Row] / Length);
		Axes.M[Row][0] = Unit.X;
		Axes.M[Row][1] = Unit.Y;
		Axes.M[Row][2] = Unit.Z;
	}
	FQuat Rotation = bDegenerate ? FQuat::Identity : FQuat(Axes);
	if (Rotation.SizeSquared() < 1e-8 || Rotation.ContainsNaN())
	{
		Rotation = FQuat::Identity;
	}
	else
	{
		Rotation.Normalize();
	}
	return FTransform(Rotation, FVector(M.M[3][0], M.M[3][1], M.M[3][2]), DesiredScale);
}

FTransform FAnimationRuntime::ComposeTransforms(const FTransform& A, const FTransform& B)
{
	if (!HasNegativeScale(A) && !HasNegativeScale(B))
	{
		return A * B;
	}
	// A mirror reverses the sense of rotation, so the product is formed as matrices and then split
	// again using the component-wise scale.
	const FMatrix Product = A.ToMatrixWithScale() * B.ToMatrixWithScale();
	return TransformFromMatrixWithScale(Product, A.GetScale3D() * B.GetScale3D());
}

void FAnimationRuntime::FillUpComponentSpaceTransforms(const std::vector<int32>& ParentIndices,
	const std::vector<FTransform>& LocalTransforms, std::vector<FTransform>& OutComponentSpace)
{
	const size_t NumBones = LocalTransforms.size();
	OutComponentSpace.resize(NumBones);
	// Parents must come before their children, since a bone reads its parent's finished result. A
	// missing, negative or later parent makes the bone a root.
	for (size_t Bone = 0; Bone < NumBones; ++Bone)
	{
		const int32 Parent = Bone < ParentIndices.size() ? ParentIndices[Bone] : INDEX_NONE;
		if (Bone == 0 || Parent < 0 || static_cast<size_t>(Parent) >= Bone)
		{
			OutComponentSpace[Bone] = LocalTransforms[Bone];
		}
		else
		{
			OutComponentSpace[Bone] = ComposeTransforms(LocalTransforms[Bone], OutComponentSpace[static_cast<size_t>(Parent)]);
		}
	}
}
