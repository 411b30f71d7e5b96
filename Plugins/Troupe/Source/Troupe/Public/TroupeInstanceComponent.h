// A scene component that keeps one Troupe instance at its own world transform: the instance is created when the
// component registers (or content calls SetRenderParams), follows the component as it moves and is destroyed with
// it. Its sockets are the instance's bones and sockets. Game thread.
#pragma once

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"
#include "TroupeInstanceHandle.h"

class ATroupeWorld;
class UTroupeRenderParams;

class UTroupeInstanceComponent : public USceneComponent
{
	GENERATED_CLASS(UTroupeInstanceComponent, USceneComponent)

public:
	UTroupeInstanceComponent();

	// The zero handle while no instance exists.
	FTroupeInstanceHandle Handle;
	UTroupeRenderParams* RenderParams = nullptr;

	// Rebuilds the instance from the RenderParams property (the argument only gates: null destroys and builds none).
	void SetRenderParams(UTroupeRenderParams* Params);
	void DestroyTroupeInstance();

	void OnRegister() override;
	void OnUnregister() override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
	void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;
	void OnComponentDestroyed(bool bDestroyingHierarchy) override;
	FTransform GetSocketTransform(const std::string& InSocketName, ERelativeTransformSpace TransformSpace = RTS_World) const override;
	bool DoesSocketExist(const std::string& InSocketName) const override;
	bool HasAnySockets() const override;
	void QuerySupportedSockets(std::vector<FComponentSocketDescription>& OutSockets) const override;
	void OnUpdateTransform(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport = ETeleportType::None) override;

private:
	void CreateTroupeInstance(bool bGate);
	ATroupeWorld* FindTroupeWorld() const;
};
