// Base of the light components: colour, intensity, shadow casting and lighting channels, registered with the
// world's scene while the component has render state (a light lights the primitives that share one of its
// channels). Game thread.
#pragma once

#include "Components/SceneComponent.h"

class ULightComponent : public USceneComponent
{
	GENERATED_CLASS(ULightComponent, USceneComponent)

public:
	ULightComponent();

	float Intensity = 10.0f;
	FColor LightColor = FColor(255, 255, 255, 255);
	bool CastShadows = true;
	// Lighting channels 0, 1, 2 (channel 0 on by default), as primitives have them.
	bool bLightingChannel0 = true;
	bool bLightingChannel1 = false;
	bool bLightingChannel2 = false;

	void SetIntensity(float NewIntensity);
	void SetLightColor(FLinearColor NewLightColor, bool bSRGB = true);
	void SetCastShadows(bool bNewValue);
	void SetLightingChannels(bool bChannel0, bool bChannel1, bool bChannel2);
	uint8 GetLightingChannelMask() const;
	// The direction the light travels: the component's forward axis.
	FVector GetDirection() const { return GetForwardVector(); }

	virtual bool ShouldCreateRenderState() const override { return true; }
	virtual void OnVisibilityChanged() override;
	virtual void OnHiddenInGameChanged() override;

protected:
	virtual void CreateRenderState_Concurrent() override;
	virtual void DestroyRenderState_Concurrent() override;
	virtual void SendRenderTransform_Concurrent() override;
};
