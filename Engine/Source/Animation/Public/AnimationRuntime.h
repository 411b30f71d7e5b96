// Pose helpers shared by everything that evaluates animation: local-to-component-space conversion and transform
// composition that stays correct for mirrored (negatively scaled) bones. Pure functions, any thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Matrix.h"
#include "Math/Transform.h"

#include <vector>

struct FAnimationRuntime
{
	// A then B. When either has a negative scale component the product goes through 4x4 matrices: translation
	// and axes from the matrix product, scale = A's scale x B's scale, the rotation from the product's axes with
	// that scale's signs taken out (identity when degenerate).
	static FTransform ComposeTransforms(const FTransform& A, const FTransform& B);

	// Component-space transforms from local ones: bone 0 as it is, every other bone its local transform composed
	// with its parent's component-space transform. ParentIndices must list parents before children; bones whose
	// parent is invalid or not earlier are treated as roots.
	static void FillUpComponentSpaceTransforms(const std::vector<int32>& ParentIndices, const std::vector<FTransform>& LocalTransforms,
		std::vector<FTransform>& OutComponentSpace);

	// The transform with translation and axes of M and the given scale (its signs decide which axes are flipped).
	static FTransform TransformFromMatrixWithScale(const FMatrix& M, const FVector& DesiredScale);
};
