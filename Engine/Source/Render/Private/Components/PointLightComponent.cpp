#include "Components/PointLightComponent.h"

IMPLEMENT_CLASS(UPointLightComponent);

UPointLightComponent::UPointLightComponent()
{
	Intensity = 5000.0f;
}

// The scene would shade a point light as a sun along its forward axis; skip the light list, keep the component's
// own render state bookkeeping.
void UPointLightComponent::CreateRenderState_Concurrent()
{
	USceneComponent::CreateRenderState_Concurrent();
}

void UPointLightComponent::DestroyRenderState_Concurrent()
{
	USceneComponent::DestroyRenderState_Concurrent();
}

void UPointLightComponent::SendRenderTransform_Concurrent()
{
	USceneComponent::SendRenderTransform_Concurrent();
}
