// A lamp that shows green for an activation and red for a refusal (for 2 s, then off). Does not tick; game
// thread only.
#pragma once

#include "GameObjects/GameObjectBase.h"

class UPointLightComponent;
class USceneComponent;
class UStaticMeshComponent;

class AGO_Light : public AGameObjectBase
{
	GENERATED_CLASS(AGO_Light, AGameObjectBase)

public:
	static constexpr float LitIntensity = 2.5f;
	static constexpr float RefusalSeconds = 2.0f;

	AGO_Light();

	UPointLightComponent* Light = nullptr;
	UStaticMeshComponent* LightMesh = nullptr;
	USceneComponent* RootSceneComponent = nullptr;
	int32 LightOrder = 0;

	virtual void ActivateGameObject(const FGameObjectState& NewState) override;
	void TurnOnLight(FColor NewLightColor, float Intensity);
	int32 GetLightOrder() const { return LightOrder; }
	void TurnOffLight();
};
