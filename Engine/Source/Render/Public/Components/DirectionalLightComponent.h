// A light from infinitely far away along the component's forward axis (the sun; a thumbnail's key light).
// Game thread.
#pragma once

#include "Components/LightComponent.h"

class UDirectionalLightComponent : public ULightComponent
{
	GENERATED_CLASS(UDirectionalLightComponent, ULightComponent)

public:
	UDirectionalLightComponent();
};
