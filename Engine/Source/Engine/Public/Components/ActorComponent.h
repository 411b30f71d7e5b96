// Base of the parts an actor is made of: registered with the world (OnRegister), begins and ends play with
// its owner, may tick in a tick group, and is destroyed with DestroyComponent (freed at the end of the frame).
// A component may also live without an owner, registered directly with a world. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"

#include <string>
#include <vector>

class AActor;
class UActorComponent;
class UWorld;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FActorComponentActivatedSignature, UActorComponent*, Component);

class UActorComponent : public UObject
{
	GENERATED_CLASS(UActorComponent, UObject)

public:
	UActorComponent();
	virtual ~UActorComponent() override;

	// Tick settings: bCanEverTick is false by default; set it in the constructor.
	FActorComponentTickFunction PrimaryComponentTick;
	std::vector<std::string> ComponentTags;
	bool bAutoActivate = true;
	bool bWantsInitializeComponent = false;
	bool bAutoRegister = true;

	FActorComponentActivatedSignature OnComponentActivated;
	FActorComponentActivatedSignature OnComponentDeactivated;

	// ---- Life cycle (override points; overrides call the base) ----
	virtual void OnRegister();
	virtual void OnUnregister();
	virtual void InitializeComponent();
	virtual void UninitializeComponent();
	virtual void BeginPlay();
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason);
	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) {}
	virtual void OnComponentCreated() {}
	virtual void OnComponentDestroyed(bool bDestroyingHierarchy) {}
	virtual void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) {}
	virtual void PostInitProperties() override;
	virtual void BeginDestroy() override;

	// Registration with the owner's world (or, without an owner, the world given).
	void RegisterComponent();
	void RegisterComponentWithWorld(UWorld* InWorld);
	void UnregisterComponent();
	void ReregisterComponent();
	bool IsRegistered() const { return bRegistered; }

	// Ends play (when begun), unregisters, detaches from the owner and frees the component at the end of the
	// frame; IsValid is false once it returns.
	virtual void DestroyComponent(bool bPromoteChildren = false);
	bool IsBeingDestroyed() const { return bIsBeingDestroyed; }
	bool HasBegunPlay() const { return bHasBegunPlay; }
	bool HasBeenInitialized() const { return bHasBeenInitialized; }

	// Activation.
	virtual void Activate(bool bReset = false);
	virtual void Deactivate();
	void SetActive(bool bNewActive, bool bReset = false);
	bool IsActive() const { return bIsActive; }

	// Tick.
	void SetComponentTickEnabled(bool bEnabled);
	bool IsComponentTickEnabled() const;
	void SetComponentTickInterval(float TickInterval);
	float GetComponentTickInterval() const { return PrimaryComponentTick.TickInterval; }
	void SetTickGroup(ETickingGroup NewTickGroup) { PrimaryComponentTick.TickGroup = NewTickGroup; }

	AActor* GetOwner() const { return Owner; }
	template <class T>
	T* GetOwner() const
	{
		return Cast<T>(Owner);
	}
	virtual UWorld* GetWorld() const override;
	bool ComponentHasTag(const std::string& Tag) const;

	// ---- Render state (kept by the world's scene, when there is one) ----
	virtual bool ShouldCreateRenderState() const { return false; }
	bool IsRenderStateCreated() const { return bRenderStateCreated; }
	// Recreates the render state at the end-of-frame updates.
	void MarkRenderStateDirty();
	// Sends the dynamic data (SendRenderDynamicData_Concurrent) at the end-of-frame updates.
	void MarkRenderDynamicDataDirty();
	// Sends the transform (SendRenderTransform_Concurrent) at the end-of-frame updates.
	void MarkRenderTransformDirty();
	bool IsRenderStateDirty() const { return bRenderStateDirty; }
	bool IsRenderTransformDirty() const { return bRenderTransformDirty; }
	bool IsRenderDynamicDataDirty() const { return bRenderDynamicDataDirty; }
	void RecreateRenderState_Concurrent();
	// Called by the world's end-of-frame updates for a component marked dirty.
	void DoDeferredRenderUpdates_Concurrent();

	// World bookkeeping.
	void SetOwnerInternal(AActor* InOwner) { Owner = InOwner; }
	UWorld* GetRegisteredWorld() const { return WorldPrivate; }
	bool bMarkedForEndOfFrameUpdate = false;

protected:
	virtual void CreateRenderState_Concurrent();
	virtual void DestroyRenderState_Concurrent();
	virtual void SendRenderTransform_Concurrent();
	virtual void SendRenderDynamicData_Concurrent();

private:
	friend class AActor;
	friend class UWorld;

	AActor* Owner = nullptr;
	UWorld* WorldPrivate = nullptr;
	bool bRegistered = false;
	bool bHasBegunPlay = false;
	bool bHasBeenInitialized = false;
	bool bIsBeingDestroyed = false;
	bool bIsActive = false;
	bool bRenderStateCreated = false;
	bool bRenderStateDirty = false;
	bool bRenderTransformDirty = false;
	bool bRenderDynamicDataDirty = false;
};
