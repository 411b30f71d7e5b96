// A light that shines from the component's place in every direction up to its attenuation radius (a lamp of
// the world's game objects). The scene's shading knows directional lights only, so a point light keeps its
// colour and intensity for whoever draws it but does not join the scene's light list. Game thread.
#pragma once

#include "Components/LightComponent.h"

class UPointLightComponent : public ULightComponent
{
	GENERATED_CLASS(UPointLightComponent, ULightComponent)

public:
	UPointLightComponent();

	float AttenuationRadius = 1000.0f;
	float SourceRadius = 0.0f;

	void SetAttenuationRadius(float NewRadius) { AttenuationRadius = NewRadius; }
	// The colour as linear values (what SetLightColor stored, decoded from sRGB).
	FLinearColor GetLightColor() const { return FLinearColor::FromSRGBColor(LightColor); }

protected:
	virtual void CreateRenderState_Concurrent() override;
	virtual void DestroyRenderState_Concurrent() override;
	virtual void SendRenderTransform_Concurrent() override;
};
