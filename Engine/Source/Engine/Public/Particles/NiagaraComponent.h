// A running effect: placed in the world by UNiagaraFunctionLibrary::SpawnSystemAtLocation, it ages every tick and,
// when its system does not loop and auto-destroy is set, destroys itself once the run is over. Game thread.
#pragma once

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"

class UNiagaraSystem;

class UNiagaraComponent : public USceneComponent
{
	GENERATED_CLASS(UNiagaraComponent, USceneComponent)

public:
	UNiagaraComponent();

	void SetAsset(UNiagaraSystem* InAsset) { Asset = InAsset; }
	UNiagaraSystem* GetAsset() const { return Asset; }
	void Activate() { bActive = true; }
	void Deactivate() { bActive = false; }
	bool IsActive() const { return bActive; }
	// Seconds since activation.
	float GetAge() const { return Age; }

	bool bAutoDestroy = false;

	void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;

private:
	UNiagaraSystem* Asset = nullptr;
	float Age = 0.0f;
	bool bActive = false;
};
