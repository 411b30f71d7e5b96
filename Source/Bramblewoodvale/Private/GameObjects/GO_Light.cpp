/*
 * Shows an activation's outcome as a coloured light: steady green for an active state, or red for
 * RefusalSeconds when the state is inactive. The light starts dark, and TurnOffLight returns it to
 * dark.
 */
#include "GameObjects/GO_Light.h"

#include "Components/PointLightComponent.h"
#include "Components/StaticMeshComponent.h"
#include "TimerManager.h"

IMPLEMENT_CLASS(AGO_Light);

AGO_Light::AGO_Light()
{
	RootSceneComponent = CreateDefaultSubobject<USceneComponent>("RootSceneComponent");
	RootComponent = RootSceneComponent;
	Light = CreateDefaultSubobject<UPointLightComponent>("Light");
	Light->SetupAttachment(RootSceneComponent);
	Light->Intensity = 0.0f;
	LightMesh = CreateDefaultSubobject<UStaticMeshComponent>("LightMesh");
	LightMesh->SetupAttachment(RootSceneComponent);
}

void AGO_Light::ActivateGameObject(const FGameObjectState& NewState)
{
	Super::ActivateGameObject(NewState);
	if (NewState.bIsActive)
	{
		TurnOnLight(FColor(0, 255, 0, 255), LitIntensity);
		return;
	}
	TurnOnLight(FColor(255, 0, 0, 255), LitIntensity);
	FTimerHandle Handle;
	GetWorldTimerManager().SetTimer(Handle, this, &AGO_Light::TurnOffLight, RefusalSeconds, false);
}

void AGO_Light::TurnOnLight(FColor NewLightColor, float Intensity)
{
	Light->SetIntensity(Intensity);
	// The byte colour is converted to linear first, and the true flag asks for sRGB conversion on
	// the way back to bytes, so (0, 255, 0) comes out unchanged.
	Light->SetLightColor(FLinearColor::FromSRGBColor(NewLightColor), true);
}

void AGO_Light::TurnOffLight()
{
	Light->SetIntensity(0.0f);
	// White replaces the last signal colour, so no red or green tint remains on the component.
	Light->SetLightColor(FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), true);
}
