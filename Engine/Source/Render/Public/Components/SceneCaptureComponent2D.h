// A camera that renders the world's scene into a render target when asked (CaptureScene), every frame
// (bCaptureEveryFrame) or when it moves (bCaptureOnMovement). It may show only listed components or actors and
// hide others. Game thread; the capture itself renders on the rendering side, in order with other render commands.
#pragma once

#include "Components/SceneComponent.h"
#include "SceneView.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class AActor;
class UPrimitiveComponent;
class UTextureRenderTarget2D;

// What a capture writes; the values are the ones the game code sets (this renderer writes the lit colour for all
// of them).
enum ESceneCaptureSource : uint8
{
	SCS_SceneColorHDR = 0,
	SCS_SceneColorHDRNoAlpha = 1,
	SCS_FinalColorLDR = 2,
	SCS_SceneColorSceneDepth = 3,
	SCS_SceneDepth = 4,
	SCS_DeviceDepth = 5,
	SCS_Normal = 6,
	SCS_BaseColor = 7,
	SCS_FinalColorHDR = 8,
	SCS_FinalToneCurveHDR = 9,
};

enum class ESceneCapturePrimitiveRenderMode : uint8
{
	PRM_LegacySceneCapture,
	PRM_RenderScenePrimitives,
	PRM_UseShowOnlyList,
};

class USceneCaptureComponent : public USceneComponent
{
	GENERATED_CLASS(USceneCaptureComponent, USceneComponent)

public:
	USceneCaptureComponent();

	bool bCaptureEveryFrame = true;
	bool bCaptureOnMovement = true;
	ESceneCapturePrimitiveRenderMode PrimitiveRenderMode = ESceneCapturePrimitiveRenderMode::PRM_RenderScenePrimitives;
	std::vector<TWeakObjectPtr<UPrimitiveComponent>> ShowOnlyComponents;
	std::vector<TWeakObjectPtr<AActor>> ShowOnlyActors;
	std::vector<TWeakObjectPtr<UPrimitiveComponent>> HiddenComponents;
	std::vector<TWeakObjectPtr<AActor>> HiddenActors;

	void ShowOnlyComponent(UPrimitiveComponent* InComponent);
	// Every component of the actor (present and later ones), and with bIncludeFromChildActors those of the actors
	// attached below it.
	void ShowOnlyActorComponents(AActor* InActor, bool bIncludeFromChildActors = false);
	void HideComponent(UPrimitiveComponent* InComponent);
	void HideActorComponents(AActor* InActor, bool bIncludeFromChildActors = false);
	void ClearShowOnlyComponents();
	void ClearHiddenComponents();

	// Captures made so far (tests, statistics).
	uint64 GetNumCaptures() const { return NumCaptures; }

protected:
	void FillVisibilityLists(FSceneViewInitOptions& Options) const;
	uint64 NumCaptures = 0;
};

class USceneCaptureComponent2D : public USceneCaptureComponent
{
	GENERATED_CLASS(USceneCaptureComponent2D, USceneCaptureComponent)

public:
	USceneCaptureComponent2D();

	ECameraProjectionMode ProjectionType = ECameraProjectionMode::Perspective;
	// Horizontal field of view in degrees (perspective).
	float FOVAngle = 90.0f;
	// World units across the view (orthographic).
	float OrthoWidth = 512.0f;
	UTextureRenderTarget2D* TextureTarget = nullptr;
	ESceneCaptureSource CaptureSource = SCS_SceneColorHDR;

	// Renders the scene into TextureTarget now (queued on the rendering side). Nothing without a target or a
	// scene; false then.
	bool CaptureScene();

	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;
	virtual void OnUpdateTransform(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport) override;
	virtual void OnRegister() override;
};
