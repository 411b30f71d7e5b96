/*
 * Builds the matrices and culling planes of a view from its options, and answers visibility and
 * screen-size questions about it. The constructor makes the view matrix, then the projection, then
 * their product, and takes the frustum from that product, so later changes to a matrix would not
 * reach the planes. The family context owns its views and numbers them as they are added.
 */
#include "SceneView.h"

#include <algorithm>
#include <cmath>

namespace
{
// View space has X right, Y up and Z forward; our camera looks along X with Y right and Z up.
const FMatrix ViewAxesSwizzle(FPlane(0, 0, 1, 0), FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0), FPlane(0, 0, 0, 1));

constexpr double DefaultOrthoDepth = 100000.0;
} // namespace

// Planes face outward, so a positive distance is outside. Without planes everything passes.
bool FConvexVolume::IntersectSphere(const FVector& Origin, double Radius) const
{
	for (const FPlane& Plane : Planes)
	{
		if (Plane.PlaneDot(Origin) > Radius)
		{
			return false;
		}
	}
	return true;
}

bool FConvexVolume::IntersectBox(const FVector& Origin, const FVector& Extent) const
{
	for (const FPlane& Plane : Planes)
	{
		// The box's reach along the plane normal: normal (0.6, 0.8, 0) and extent (10, 5, 2) give
		// 6 + 4 = 10.
		const double PushOut = std::abs(Plane.X) * Extent.X + std::abs(Plane.Y) * Extent.Y + std::abs(Plane.Z) * Extent.Z;
		if (Plane.PlaneDot(Origin) > PushOut)
		{
			return false;
		}
	}
	return true;
}

FConvexVolume FConvexVolume::FromViewProjection(const FMatrix& M)
{
	// Points are row vectors, so each clip coordinate is the dot product of the point with a
	// column.
	const auto Column = [&M](int32 C) { return FVector4(M.M[0][C], M.M[1][C], M.M[2][C], M.M[3][C]); };
	const FVector4 C0 = Column(0);
	const FVector4 C1 = Column(1);
	const FVector4 C2 = Column(2);
	const FVector4 C3 = Column(3);
	// Each inside condition is dot((p, 1), Q) >= 0; the outward plane is (-Q.xyz, Q.w), normalised.
	const FVector4 Conditions[6] = {C3 + C0, C3 - C0, C3 + C1, C3 - C1, C2, C3 - C2};
	std::vector<FPlane> Planes;
	for (const FVector4& Q : Conditions)
	{
		const FVector Normal(-Q.X, -Q.Y, -Q.Z);
		const double Length = Normal.Size();
		// A condition without a direction does not depend on position and yields no plane.
		if (Length < 1e-9)
		{
			continue;
		}
		// Both parts are divided by the same length: Q = (2, 0, 0, 6) becomes normal (-1, 0, 0)
		// with W 3, and x = -5 lies 2 outside.
		Planes.emplace_back(Normal / Length, Q.W / Length);
	}
	return FConvexVolume(std::move(Planes));
}

// The larger axis scale decides: entries 1.0 and 1.778 give 0.889.
double FViewMatrices::GetScreenScale() const
{
	return std::max(0.5 * ProjectionMatrix.M[0][0], 0.5 * ProjectionMatrix.M[1][1]);
}

FSceneView::FSceneView(const FSceneViewInitOptions& Options)
	: ViewLocation(Options.ViewLocation), ViewRotation(Options.ViewRotation), MinX(Options.MinX), MinY(Options.MinY),
	  SizeX(std::max(Options.SizeX, 1)), SizeY(std::max(Options.SizeY, 1)), FOV(Options.FOV), OrthoWidth(Options.OrthoWidth),
	  NearClipPlane(Options.NearClipPlane), BackgroundColor(Options.BackgroundColor), bIsSceneCapture(Options.bIsSceneCapture),
	  ShowOnlyComponents(Options.ShowOnlyComponents), ShowOnlyOwners(Options.ShowOnlyOwners), HiddenComponents(Options.HiddenComponents),
	  HiddenOwners(Options.HiddenOwners)
{
	const FMatrix InverseRotation = FRotationMatrix(ViewRotation).GetTransposed();
	// Applied left to right: move the camera to the origin, undo its rotation, then swap axes.
	ViewMatrices.ViewMatrix = FTranslationMatrix(-ViewLocation) * InverseRotation * ViewAxesSwizzle;
	ViewMatrices.ViewOrigin = ViewLocation;
	const double Near = std::max(static_cast<double>(Options.NearClipPlane), 0.01);
	if (Options.ProjectionMode == ECameraProjectionMode::Orthographic)
	{
		const double HalfWidth = std::max(static_cast<double>(Options.OrthoWidth), 1.0) * 0.5;
		// Height follows the aspect ratio: width 1000 at 1920x1080 gives half sizes 500 and
		// 281.25.
		const double HalfHeight = HalfWidth * static_cast<double>(SizeY) / static_cast<double>(SizeX);
		const double HalfDepth = Options.FarClipPlane > 0.0f ? static_cast<double>(Options.FarClipPlane) : DefaultOrthoDepth;
		// Depth 0..1 over [-HalfDepth, HalfDepth] around the camera, so an orthographic capture sees what is beside it.
		ViewMatrices.ProjectionMatrix = FOrthoMatrix(HalfWidth, HalfHeight, 0.5 / HalfDepth, HalfDepth);
		ViewMatrices.bPerspective = false;
	}
	else
	{
		const double HalfFOV = FMath::DegreesToRadians(std::clamp(static_cast<double>(Options.FOV), 1.0, 170.0)) * 0.5;
		const double Far = Options.FarClipPlane > Options.NearClipPlane ? static_cast<double>(Options.FarClipPlane) : Near;
		ViewMatrices.ProjectionMatrix = FPerspectiveMatrix(HalfFOV, static_cast<double>(SizeX), static_cast<double>(SizeY), Near, Far);
		ViewMatrices.bPerspective = true;
	}
	ViewMatrices.ViewProjectionMatrix = ViewMatrices.ViewMatrix * ViewMatrices.ProjectionMatrix;
	ViewFrustum = FConvexVolume::FromViewProjection(ViewMatrices.ViewProjectionMatrix);
}

// Hiding wins over showing. A show-only set that is present but empty still restricts, leaving
// only matches by owner.
bool FSceneView::IsPrimitiveAllowed(const void* Component, const void* Owner) const
{
	if (HiddenComponents.count(Component) || (Owner && HiddenOwners.count(Owner)))
	{
		return false;
	}
	if (!ShowOnlyComponents.has_value())
	{
		return true;
	}
	return ShowOnlyComponents->count(Component) > 0 || (Owner && ShowOnlyOwners.count(Owner) > 0);
}

// With scale 0.889, radius 50 at distance 1000 gives about 0.089. Orthographic size ignores
// distance.
float FSceneView::ComputeBoundsScreenSize(const FVector& Origin, double SphereRadius) const
{
	const double Scale = ViewMatrices.GetScreenScale();
	if (!ViewMatrices.bPerspective)
	{
		return static_cast<float>(2.0 * Scale * SphereRadius);
	}
	const double Distance = std::max((Origin - ViewLocation).Size(), 1.0);
	return static_cast<float>(2.0 * Scale * SphereRadius / Distance);
}

FSceneViewFamilyContext::~FSceneViewFamilyContext() = default;

FSceneView* FSceneViewFamilyContext::AddView(std::unique_ptr<FSceneView> View)
{
	View->Family = this;
	// The index equals the position in Views, which the renderer uses as the bit number in its
	// visibility masks.
	View->ViewIndex = static_cast<int32>(Views.size());
	Views.push_back(View.get());
	OwnedViews.push_back(std::move(View));
	return OwnedViews.back().get();
}
