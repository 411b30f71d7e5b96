// Views of a scene: where a camera stands, its projection, its culling frustum and which primitives it may show;
// and the view family that renders one or more views into one target. Built on the game thread (from the player's
// view point or a scene capture) and read on the rendering side while the family renders.
#pragma once

#include "CoreMinimal.h"
#include "UniformBuffer.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class FRenderTarget;
class FScene;
class FSceneViewFamily;

enum class ECameraProjectionMode : uint8
{
	Perspective,
	Orthographic,
};

// Planes with outward normals (FPlane: Normal | P - W); a point is inside when it is behind every plane.
struct FConvexVolume
{
	std::vector<FPlane> Planes;

	FConvexVolume() = default;
	explicit FConvexVolume(std::vector<FPlane> InPlanes) : Planes(std::move(InPlanes)) {}

	bool IntersectSphere(const FVector& Origin, double Radius) const;
	bool IntersectBox(const FVector& Origin, const FVector& Extent) const;
	// The six planes of a view-projection matrix (row-vector convention, depth 0..1).
	static FConvexVolume FromViewProjection(const FMatrix& ViewProjection);
};

struct FViewMatrices
{
	// World -> view space (X right, Y up, Z forward).
	FMatrix ViewMatrix;
	// View -> clip space (depth 0 near, 1 far).
	FMatrix ProjectionMatrix;
	FMatrix ViewProjectionMatrix;
	FVector ViewOrigin;
	bool bPerspective = true;

	const FVector& GetViewOrigin() const { return ViewOrigin; }
	bool IsPerspectiveProjection() const { return bPerspective; }
	// The larger half scale of the projection: screen size of a sphere = ScreenScale * radius / distance.
	double GetScreenScale() const;
};

// Layout of the "View" uniform block the base pass reads (std140).
struct alignas(16) FViewUniformShaderParameters
{
	FMatrix44f WorldToClip;
	FMatrix44f WorldToView;
	FVector4f WorldCameraOrigin;
	FVector4f ViewForward;
	// x, y: size in pixels; z, w: their inverses.
	FVector4f ViewSizeAndInvSize;
	// x: seconds of the family's time; y: 1 for perspective views.
	FVector4f TimeAndProjection;
	FVector4f SkyColor;
};

struct FSceneViewInitOptions
{
	FVector ViewLocation = FVector::ZeroVector;
	FRotator ViewRotation = FRotator::ZeroRotator;
	ECameraProjectionMode ProjectionMode = ECameraProjectionMode::Perspective;
	// Horizontal field of view in degrees.
	float FOV = 90.0f;
	float OrthoWidth = 512.0f;
	float NearClipPlane = 10.0f;
	// 0: no far plane for perspective views; orthographic views use it as their depth range.
	float FarClipPlane = 0.0f;
	// The view's rectangle in the family's target.
	int32 MinX = 0;
	int32 MinY = 0;
	int32 SizeX = 0;
	int32 SizeY = 0;
	FLinearColor BackgroundColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
	bool bIsSceneCapture = false;
	// When set, only primitives of these components, or owned by these actors, are drawn.
	std::optional<std::unordered_set<const void*>> ShowOnlyComponents;
	std::unordered_set<const void*> ShowOnlyOwners;
	std::unordered_set<const void*> HiddenComponents;
	std::unordered_set<const void*> HiddenOwners;
};

class FSceneView
{
public:
	explicit FSceneView(const FSceneViewInitOptions& Options);

	const FSceneViewFamily* Family = nullptr;
	FViewMatrices ViewMatrices;
	FConvexVolume ViewFrustum;
	FVector ViewLocation;
	FRotator ViewRotation;
	int32 MinX = 0;
	int32 MinY = 0;
	int32 SizeX = 0;
	int32 SizeY = 0;
	float FOV = 90.0f;
	float OrthoWidth = 512.0f;
	float NearClipPlane = 10.0f;
	FLinearColor BackgroundColor;
	bool bIsSceneCapture = false;
	// Stereo rendering is not supported; kept so proxies can ask.
	bool bIsInstancedStereoEnabled = false;
	bool bIsSecondaryStereoView = false;
	std::optional<std::unordered_set<const void*>> ShowOnlyComponents;
	std::unordered_set<const void*> ShowOnlyOwners;
	std::unordered_set<const void*> HiddenComponents;
	std::unordered_set<const void*> HiddenOwners;
	// Position of this view in its family.
	int32 ViewIndex = 0;

	// Shadow-depth collection is not done by this renderer: no view carries a shadow frustum.
	const FConvexVolume* GetDynamicMeshElementsShadowCullFrustum() const { return nullptr; }
	FVector GetPreShadowTranslation() const { return FVector::ZeroVector; }

	// Whether a primitive of this component and owner passes the view's show-only and hidden lists.
	bool IsPrimitiveAllowed(const void* Component, const void* Owner) const;
	// Screen size of a sphere: radius over distance times the projection scale, the measure LOD screen sizes use.
	float ComputeBoundsScreenSize(const FVector& Origin, double SphereRadius) const;

	// Made by the renderer before the view is drawn.
	FUniformBufferRHIRef ViewUniformBuffer;
};

struct FEngineShowFlags
{
	bool StaticMeshes = true;
	bool InstancedStaticMeshes = true;
	bool SkeletalMeshes = true;
	bool Text = true;
	bool Lighting = true;
};

class FSceneViewFamily
{
public:
	FRenderTarget* RenderTarget = nullptr;
	// Keeps the target alive until the family has rendered (a render target asset may go meanwhile).
	std::shared_ptr<void> RenderTargetKeepAlive;
	FScene* Scene = nullptr;
	std::vector<const FSceneView*> Views;
	FEngineShowFlags EngineShowFlags;
	// Seconds; what time-dependent shading reads.
	double Time = 0.0;
	uint32 FrameNumber = 0;
	bool bIsSceneCapture = false;
};

// A family that owns its views.
class FSceneViewFamilyContext : public FSceneViewFamily
{
public:
	FSceneViewFamilyContext() = default;
	~FSceneViewFamilyContext();
	FSceneViewFamilyContext(const FSceneViewFamilyContext&) = delete;
	FSceneViewFamilyContext& operator=(const FSceneViewFamilyContext&) = delete;

	// Takes ownership; the view gets its index and family.
	FSceneView* AddView(std::unique_ptr<FSceneView> View);

private:
	std::vector<std::unique_ptr<FSceneView>> OwnedViews;
};
