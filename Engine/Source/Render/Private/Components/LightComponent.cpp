/*
 * Keeps lights mirrored in the world's FScene. The setters store a property and mark the render
 * state dirty, and the three render-state callbacks then add, remove or update the light in the
 * scene. Each callback also runs its base class version and skips the scene step when
 * FScene::FromWorld yields null.
 */
#include "Components/LightComponent.h"

#include "Components/DirectionalLightComponent.h"
#include "Engine/World.h"
#include "Scene.h"

IMPLEMENT_CLASS(ULightComponent);
IMPLEMENT_CLASS(UDirectionalLightComponent);

ULightComponent::ULightComponent() = default;

UDirectionalLightComponent::UDirectionalLightComponent() = default;

void ULightComponent::SetIntensity(float NewIntensity)
{
	if (Intensity != NewIntensity)
	{
		Intensity = NewIntensity;
		MarkRenderStateDirty();
	}
}

void ULightComponent::SetLightColor(FLinearColor NewLightColor, bool bSRGB)
{
	// Compared after conversion to FColor, so two linear colours that round to the same stored
	// colour cause no render state rebuild.
	const FColor NewColor = NewLightColor.ToFColor(bSRGB);
	if (NewColor != LightColor)
	{
		LightColor = NewColor;
		MarkRenderStateDirty();
	}
}

void ULightComponent::SetCastShadows(bool bNewValue)
{
	if (CastShadows != bNewValue)
	{
		CastShadows = bNewValue;
		MarkRenderStateDirty();
	}
}

void ULightComponent::SetLightingChannels(bool bChannel0, bool bChannel1, bool bChannel2)
{
	// Stored without a comparison, so even a call that repeats the current channels dirties the
	// render state.
	bLightingChannel0 = bChannel0;
	bLightingChannel1 = bChannel1;
	bLightingChannel2 = bChannel2;
	MarkRenderStateDirty();
}

uint8 ULightComponent::GetLightingChannelMask() const
{
	// One bit per channel: channels 0 and 2 on, channel 1 off gives 1 | 4 = 5.
	return static_cast<uint8>((bLightingChannel0 ? 1 : 0) | (bLightingChannel1 ? 2 : 0) | (bLightingChannel2 ? 4 : 0));
}

void ULightComponent::CreateRenderState_Concurrent()
{
	Super::CreateRenderState_Concurrent();
	if (FScene* Scene = FScene::FromWorld(GetWorld()))
	{
		Scene->AddLight(this);
	}
}

void ULightComponent::DestroyRenderState_Concurrent()
{
	if (FScene* Scene = FScene::FromWorld(GetWorld()))
	{
		// Reverse order of creation: the light leaves the scene before the base class drops its
		// own state.
		Scene->RemoveLight(this);
	}
	Super::DestroyRenderState_Concurrent();
}

void ULightComponent::SendRenderTransform_Concurrent()
{
	Super::SendRenderTransform_Concurrent();
	if (FScene* Scene = FScene::FromWorld(GetWorld()))
	{
		Scene->UpdateLight(this);
	}
}

void ULightComponent::OnVisibilityChanged()
{
	Super::OnVisibilityChanged();
	MarkRenderStateDirty();
}

void ULightComponent::OnHiddenInGameChanged()
{
	Super::OnHiddenInGameChanged();
	MarkRenderStateDirty();
}
