// A component with a transform: relative to its attach parent (or absolute), with the world transform kept up
// to date at once for it and every child whenever anything moves. The root component gives its actor a place.
// Game thread only.
#pragma once

#include "Components/ActorComponent.h"

#include <string>
#include <vector>

class UPrimitiveComponent;

class USceneComponent : public UActorComponent
{
	GENERATED_CLASS(USceneComponent, UActorComponent)

public:
	USceneComponent();
	virtual ~USceneComponent() override;

	// When set, the engine calls OnUpdateTransform after every change of this component's world transform.
	bool bWantsOnUpdateTransform = false;
	EComponentMobility::Type Mobility = EComponentMobility::Movable;
	// Bounds in world space (CalcBounds of the current transform; UpdateBounds refreshes them).
	FBoxSphereBounds Bounds;
	// Velocity reported by movement code; GetComponentVelocity returns it.
	FVector ComponentVelocity = FVector::ZeroVector;

	// ---- Relative transform ----
	FVector GetRelativeLocation() const { return RelativeLocation; }
	FRotator GetRelativeRotation() const { return RelativeRotation; }
	FVector GetRelativeScale3D() const { return RelativeScale3D; }
	FTransform GetRelativeTransform() const;
	void SetRelativeLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetRelativeRotation(const FRotator& NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetRelativeRotation(const FQuat& NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetRelativeLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetRelativeScale3D(const FVector& NewScale3D);
	void SetRelativeTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddRelativeLocation(const FVector& DeltaLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddRelativeRotation(const FRotator& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void ResetRelativeTransform();

	// Absolute parts ignore the parent for that part of the transform.
	void SetAbsolute(bool bNewAbsoluteLocation = false, bool bNewAbsoluteRotation = false, bool bNewAbsoluteScale = false);
	bool IsUsingAbsoluteLocation() const { return bAbsoluteLocation; }
	bool IsUsingAbsoluteRotation() const { return bAbsoluteRotation; }
	bool IsUsingAbsoluteScale() const { return bAbsoluteScale; }
	void SetMobility(EComponentMobility::Type NewMobility) { Mobility = NewMobility; }

	// ---- World transform ----
	const FTransform& GetComponentTransform() const { return ComponentToWorld; }
	const FTransform& GetComponentToWorld() const { return ComponentToWorld; }
	FVector GetComponentLocation() const;
	FRotator GetComponentRotation() const;
	FQuat GetComponentQuat() const;
	FVector GetComponentScale() const;
	FVector GetForwardVector() const;
	FVector GetRightVector() const;
	FVector GetUpVector() const;
	FVector GetComponentVelocity() const { return ComponentVelocity; }

	void SetWorldLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldRotation(const FRotator& NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldRotation(const FQuat& NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldScale3D(const FVector& NewScale);
	void SetWorldTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void AddWorldOffset(const FVector& DeltaLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddWorldRotation(const FRotator& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddWorldRotation(const FQuat& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddLocalOffset(const FVector& DeltaLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddLocalRotation(const FRotator& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void AddLocalRotation(const FQuat& DeltaRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	// Writes the world transform directly, marking it up to date (children follow).
	void SetComponentToWorld(const FTransform& NewComponentToWorld);

	// ---- Attachment ----
	// Before registration (constructors): records the parent; the transform stays relative.
	void SetupAttachment(USceneComponent* InParent, const std::string& InSocketName = "");
	// False for a null parent, the component itself, or a parent that is attached below this component.
	bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules, const std::string& SocketName = "");
	void DetachFromComponent(const FDetachmentTransformRules& DetachmentRules);
	USceneComponent* GetAttachParent() const { return AttachParent; }
	const std::string& GetAttachSocketName() const { return AttachSocketName; }
	const std::vector<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
	void GetChildrenComponents(bool bIncludeAllDescendants, std::vector<USceneComponent*>& Children) const;
	USceneComponent* GetChildComponent(int32 ChildIndex) const;
	int32 GetNumChildrenComponents() const { return static_cast<int32>(AttachChildren.size()); }
	bool IsAttachedTo(const USceneComponent* TestComp) const;
	AActor* GetAttachmentRootActor() const;

	// ---- Sockets (the base has none: GetSocketTransform gives the component's own transform) ----
	virtual FTransform GetSocketTransform(const std::string& InSocketName, ERelativeTransformSpace TransformSpace = RTS_World) const;
	virtual bool DoesSocketExist(const std::string& InSocketName) const { return false; }
	virtual bool HasAnySockets() const { return false; }
	virtual void QuerySupportedSockets(std::vector<FComponentSocketDescription>& OutSockets) const {}
	FVector GetSocketLocation(const std::string& InSocketName) const;
	FRotator GetSocketRotation(const std::string& InSocketName) const;
	FQuat GetSocketQuaternion(const std::string& InSocketName) const;

	// ---- Visibility ----
	void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false);
	void ToggleVisibility(bool bPropagateToChildren = false);
	bool GetVisibleFlag() const { return bVisible; }
	void SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren = false);
	bool bHiddenInGame = false;
	// Visible flag set and not hidden in game (the owner's hidden flag counts too).
	bool IsVisible() const;

	// ---- Hooks ----
	virtual void OnUpdateTransform(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport = ETeleportType::None) {}
	virtual void OnAttachmentChanged() {}
	virtual void OnVisibilityChanged() {}
	virtual void OnHiddenInGameChanged() {}
	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const;
	virtual void UpdateBounds();

	// Recomputes the world transform from the parent and the relative one, then the children's.
	void UpdateComponentToWorld(EUpdateTransformFlags UpdateTransformFlags = EUpdateTransformFlags::None,
		ETeleportType Teleport = ETeleportType::None);
	void UpdateChildTransforms(EUpdateTransformFlags UpdateTransformFlags = EUpdateTransformFlags::None,
		ETeleportType Teleport = ETeleportType::None);

	virtual void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) override;
	virtual void OnRegister() override;
	virtual void OnUnregister() override;
	virtual void OnComponentDestroyed(bool bDestroyingHierarchy) override;

	virtual void BeginDestroy() override;

	// The world transform the component would have with this relative transform.
	FTransform CalcNewComponentToWorld(const FTransform& NewRelativeTransform) const;
	FTransform GetParentTransformForAttachment() const;

protected:
	// Blocking sweep for a move by Delta to NewRotation: fills OutHit (Time = allowed fraction) and returns true
	// when something blocks. The base has no shape and never blocks; shape components override it.
	virtual bool SweepMove(const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit) { return false; }
	// After the world transform changed: bounds, render transform, OnUpdateTransform.
	virtual void OnComponentTransformChanged(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport);
	// A blocking sweep of this component stopped at Hit.
	virtual void OnBlockingSweep(const FHitResult& Hit) {}

private:
	void SetRelativeInternal(const FVector& NewLocation, const FRotator& NewRotation, const FVector& NewScale, bool bSweep,
		FHitResult* OutSweepHitResult, ETeleportType Teleport);
	FVector WorldToRelativeLocation(const FVector& WorldLocation) const;
	FQuat WorldToRelativeRotation(const FQuat& WorldRotation) const;
	void RemoveFromParentList();

private:
	FVector RelativeLocation = FVector::ZeroVector;
	FRotator RelativeRotation = FRotator::ZeroRotator;
	FVector RelativeScale3D = FVector::OneVector;
	FTransform ComponentToWorld = FTransform::Identity;
	USceneComponent* AttachParent = nullptr;
	std::string AttachSocketName;
	std::vector<USceneComponent*> AttachChildren;
	bool bAbsoluteLocation = false;
	bool bAbsoluteRotation = false;
	bool bAbsoluteScale = false;
	bool bVisible = true;
	bool bComponentToWorldUpdated = false;
};
