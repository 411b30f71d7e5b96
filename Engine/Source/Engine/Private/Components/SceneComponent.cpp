/*
 * Keeps components in a tree: a component stores a location, rotation and scale relative to its
 * parent and caches the resulting world transform in ComponentToWorld. The location, rotation and
 * scale setters convert their input to relative values and end in SetRelativeInternal, which can
 * sweep, stores the values and calls UpdateComponentToWorld. That recomputes the cache, refreshes
 * bounds and render state, then recurses into AttachChildren, so a parent is current before its
 * children read it. AttachParent and AttachChildren mirror each other, so attaching, detaching and
 * destruction must change both sides of a link.
 */
#include "Components/SceneComponent.h"

#include "EngineLog.h"
#include "GameFramework/Actor.h"

#include <algorithm>

IMPLEMENT_CLASS(USceneComponent);

USceneComponent::USceneComponent() = default;

USceneComponent::~USceneComponent() = default;

// ---- Transform computation ----

FTransform USceneComponent::GetRelativeTransform() const
{
	return FTransform(RelativeRotation, RelativeLocation, RelativeScale3D);
}

// The parent's frame in world space, taken at AttachSocketName. The world-to-relative helpers undo
// this same transform that CalcNewComponentToWorld multiplies by, so the two directions agree.
FTransform USceneComponent::GetParentTransformForAttachment() const
{
	return AttachParent ? AttachParent->GetSocketTransform(AttachSocketName, RTS_World) : FTransform::Identity;
}

// Changes no state, so SetRelativeInternal can also use it to find a sweep target before storing
// anything. With an unrotated parent at X=100 and scale 2, a relative X of 10 gives 10 * 2 + 100 =
// 120 in the world.
FTransform USceneComponent::CalcNewComponentToWorld(const FTransform& NewRelativeTransform) const
{
	if (AttachParent == nullptr)
	{
		return NewRelativeTransform;
	}
	// The left operand applies first: the component's own transform, then the parent's. Swapping
	// them gives a different result.
	FTransform Result = NewRelativeTransform * GetParentTransformForAttachment();
	// An absolute flag replaces one part of the product with the raw relative value, which is then
	// read as a world value. In the example above, bAbsoluteLocation gives a world X of 10 instead
	// of 120.
	if (bAbsoluteLocation)
	{
		Result.SetTranslation(NewRelativeTransform.GetTranslation());
	}
	if (bAbsoluteRotation)
	{
		Result.SetRotation(NewRelativeTransform.GetRotation());
	}
	if (bAbsoluteScale)
	{
		Result.SetScale3D(NewRelativeTransform.GetScale3D());
	}
	return Result;
}

// Reads the parent's cached transform without refreshing it, so the parent must already be up to
// date.
void USceneComponent::UpdateComponentToWorld(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	ComponentToWorld = CalcNewComponentToWorld(GetRelativeTransform());
	bComponentToWorldUpdated = true;
	// The cache is written before this call because the bounds are computed from it. Children come
	// last, since they use the new transform as their parent frame.
	OnComponentTransformChanged(UpdateTransformFlags, Teleport);
	UpdateChildTransforms(UpdateTransformFlags | EUpdateTransformFlags::PropagateFromParent, Teleport);
}

void USceneComponent::UpdateChildTransforms(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	const bool bOnlySockets = EnumHasAnyFlags(UpdateTransformFlags, EUpdateTransformFlags::OnlyUpdateIfUsingSocket);
	// The socket filter applies to direct children only.
	const EUpdateTransformFlags ChildFlags = static_cast<EUpdateTransformFlags>(
		static_cast<int32>(UpdateTransformFlags) & ~static_cast<int32>(EUpdateTransformFlags::OnlyUpdateIfUsingSocket));
	// Loops over a copy, because an update can run OnUpdateTransform, and a change to
	// AttachChildren during the loop would invalidate its iterators. The copy holds plain pointers
	// and does not keep a child alive.
	for (USceneComponent* Child : std::vector<USceneComponent*>(AttachChildren))
	{
		// With the socket filter on, a direct child without a socket name is skipped together with
		// everything below it.
		if (Child != nullptr && (!bOnlySockets || !Child->AttachSocketName.empty()))
		{
			Child->UpdateComponentToWorld(ChildFlags | EUpdateTransformFlags::PropagateFromParent, Teleport);
		}
	}
}

void USceneComponent::OnComponentTransformChanged(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	// Bounds are refreshed first, so the render and callback steps below see values that match the
	// new transform.
	UpdateBounds();
	if (IsRegistered())
	{
		MarkRenderTransformDirty();
	}
	if (bWantsOnUpdateTransform)
	{
		OnUpdateTransform(UpdateTransformFlags, Teleport);
	}
}

// Fallback for components without a size: a point at the component's location. UpdateBounds gets
// its value from CalcBounds, so a subclass supplies real bounds by overriding this.
FBoxSphereBounds USceneComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	return FBoxSphereBounds(LocalToWorld.GetLocation(), FVector::ZeroVector, 0.0);
}

void USceneComponent::UpdateBounds()
{
	Bounds = CalcBounds(ComponentToWorld);
}

// Inverse of the location part of CalcNewComponentToWorld. With an unrotated parent at X=100 and
// scale 2, world X=120 gives (120 - 100) / 2 = 10. Without a parent, or with an absolute location,
// both spaces are the same and the input passes through.
FVector USceneComponent::WorldToRelativeLocation(const FVector& WorldLocation) const
{
	if (AttachParent == nullptr || bAbsoluteLocation)
	{
		return WorldLocation;
	}
	return GetParentTransformForAttachment().InverseTransformPosition(WorldLocation);
}

FQuat USceneComponent::WorldToRelativeRotation(const FQuat& WorldRotation) const
{
	if (AttachParent == nullptr || bAbsoluteRotation)
	{
		return WorldRotation;
	}
	// Solves world = parent * relative for the relative rotation, which puts the inverse on the
	// left. Quaternion products do not commute, so the order matters.
	return GetParentTransformForAttachment().GetRotation().Inverse() * WorldRotation;
}

// Inputs are in relative space, and callers pass the current field for a part they do not change.
void USceneComponent::SetRelativeInternal(const FVector& NewLocation, const FRotator& NewRotation, const FVector& NewScale, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// Cleared before any early exit, so a reused result does not carry a hit over from an earlier
	// move.
	if (OutSweepHitResult != nullptr)
	{
		*OutSweepHitResult = FHitResult();
	}
	// One NaN would spread through the products to the whole subtree, so the entire request is
	// dropped, including its valid parts.
	if (NewLocation.ContainsNaN() || NewRotation.ContainsNaN() || NewScale.ContainsNaN())
	{
		UE_LOG(LogEngine, Warning, "Transform with NaN ignored on %s", GetName());
		return;
	}
	FVector FinalLocation = NewLocation;
	FHitResult Hit;
	bool bBlocked = false;
	if (bSweep)
	{
		// The sweep runs in world space, from the cached location to the converted target.
		const FTransform Desired = CalcNewComponentToWorld(FTransform(NewRotation, NewLocation, NewScale));
		const FVector Delta = Desired.GetTranslation() - ComponentToWorld.GetTranslation();
		// Without a change of world location nothing is swept, so a turn in place cannot be
		// blocked here. A hit that is not blocking neither shortens the move nor reaches the
		// caller.
		if (!Delta.IsZero() && SweepMove(Delta, Desired.GetRotation(), Hit) && Hit.bBlockingHit)
		{
			bBlocked = true;
			// Hit.Time is the fraction of Delta covered before the hit: going from X=0 towards
			// X=100 with a time of 0.25 stops at X=25. Only the location is cut short; rotation
			// and scale are still applied in full.
			FinalLocation = WorldToRelativeLocation(ComponentToWorld.GetTranslation() + Delta * Hit.Time);
		}
	}
	// Equal values skip the walk over the subtree. The exception is a component whose world
	// transform was never computed: it must be filled in even when the request matches the stored
	// values.
	const bool bChanged = !(FinalLocation == RelativeLocation) || !(NewRotation == RelativeRotation) || !(NewScale == RelativeScale3D) ||
		!bComponentToWorldUpdated;
	if (bChanged)
	{
		RelativeLocation = FinalLocation;
		RelativeRotation = NewRotation;
		RelativeScale3D = NewScale;
		UpdateComponentToWorld(EUpdateTransformFlags::None, Teleport);
	}
	if (bBlocked)
	{
		if (OutSweepHitResult != nullptr)
		{
			*OutSweepHitResult = Hit;
		}
		// Called after the new transform is stored and propagated, so the handler finds the
		// component at its stopping point.
		OnBlockingSweep(Hit);
	}
}

// ---- Relative setters ----

void USceneComponent::SetRelativeLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeInternal(NewLocation, RelativeRotation, RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetRelativeRotation(const FRotator& NewRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeInternal(RelativeLocation, NewRotation, RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetRelativeRotation(const FQuat& NewRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// Rotation is stored as a rotator, so a quaternion is converted before it is compared and
	// stored.
	SetRelativeInternal(RelativeLocation, NewRotation.Rotator(), RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeInternal(NewLocation, NewRotation, RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeInternal(NewLocation, NewRotation.Rotator(), RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetRelativeScale3D(const FVector& NewScale3D)
{
	SetRelativeInternal(RelativeLocation, RelativeRotation, NewScale3D, false, nullptr, ETeleportType::None);
}

void USceneComponent::SetRelativeTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult,
	ETeleportType Teleport)
{
	SetRelativeInternal(NewTransform.GetTranslation(), NewTransform.Rotator(), NewTransform.GetScale3D(), bSweep, OutSweepHitResult,
		Teleport);
}

void USceneComponent::AddRelativeLocation(const FVector& DeltaLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeLocation(RelativeLocation + DeltaLocation, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddRelativeRotation(const FRotator& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// The delta on the left turns the component about its parent's axes. Composing quaternions is
	// not the same as adding pitch, yaw and roll once several axes are involved.
	const FQuat NewRotation = DeltaRotation.Quaternion() * RelativeRotation.Quaternion();
	SetRelativeRotation(NewRotation, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::ResetRelativeTransform()
{
	SetRelativeInternal(FVector::ZeroVector, FRotator::ZeroRotator, FVector::OneVector, false, nullptr, ETeleportType::None);
}

// Changes how the relative fields are read without converting them, so the component can jump.
// Under an unrotated, unscaled parent at X=100, a relative X of 10 goes from world X=110 to 10
// when the location becomes absolute.
void USceneComponent::SetAbsolute(bool bNewAbsoluteLocation, bool bNewAbsoluteRotation, bool bNewAbsoluteScale)
{
	bAbsoluteLocation = bNewAbsoluteLocation;
	bAbsoluteRotation = bNewAbsoluteRotation;
	bAbsoluteScale = bNewAbsoluteScale;
	UpdateComponentToWorld();
}

// ---- World getters and setters ----

FVector USceneComponent::GetComponentLocation() const
{
	return ComponentToWorld.GetLocation();
}

FRotator USceneComponent::GetComponentRotation() const
{
	return ComponentToWorld.Rotator();
}

FQuat USceneComponent::GetComponentQuat() const
{
	return ComponentToWorld.GetRotation();
}

FVector USceneComponent::GetComponentScale() const
{
	return ComponentToWorld.GetScale3D();
}

FVector USceneComponent::GetForwardVector() const
{
	return ComponentToWorld.GetUnitAxis(EAxis::X);
}

FVector USceneComponent::GetRightVector() const
{
	return ComponentToWorld.GetUnitAxis(EAxis::Y);
}

FVector USceneComponent::GetUpVector() const
{
	return ComponentToWorld.GetUnitAxis(EAxis::Z);
}

void USceneComponent::SetWorldLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeLocation(WorldToRelativeLocation(NewLocation), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetWorldRotation(const FRotator& NewRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (AttachParent == nullptr || bAbsoluteRotation)
	{
		// Keep the caller's rotator as given (a yaw of 360 stays 360).
		SetRelativeRotation(NewRotation, bSweep, OutSweepHitResult, Teleport);
	}
	else
	{
		SetRelativeRotation(WorldToRelativeRotation(NewRotation.Quaternion()), bSweep, OutSweepHitResult, Teleport);
	}
}

void USceneComponent::SetWorldRotation(const FQuat& NewRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetRelativeRotation(WorldToRelativeRotation(NewRotation), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
	FVector Relative = NewScale;
	if (AttachParent != nullptr && !bAbsoluteScale)
	{
		// Divides out the parent's scale on each axis: under a parent scale of 2, a wanted world
		// scale of 6 is stored as 3.
		Relative = NewScale * FTransform::GetSafeScaleReciprocal(GetParentTransformForAttachment().GetScale3D());
	}
	SetRelativeScale3D(Relative);
}

void USceneComponent::SetWorldTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (AttachParent == nullptr)
	{
		SetRelativeInternal(NewTransform.GetTranslation(), NewTransform.Rotator(), NewTransform.GetScale3D(), bSweep, OutSweepHitResult,
			Teleport);
		return;
	}
	// Converts the whole transform, then puts the world values back for the absolute parts.
	// CalcNewComponentToWorld reads those parts without the parent, so a converted value would end
	// up in the wrong place.
	FTransform Relative = NewTransform.GetRelativeTransform(GetParentTransformForAttachment());
	if (bAbsoluteLocation)
	{
		Relative.SetTranslation(NewTransform.GetTranslation());
	}
	if (bAbsoluteRotation)
	{
		Relative.SetRotation(NewTransform.GetRotation());
	}
	if (bAbsoluteScale)
	{
		Relative.SetScale3D(NewTransform.GetScale3D());
	}
	SetRelativeTransform(Relative, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// Here the rotator needs no conversion and is passed on unchanged, because a trip through a
	// quaternion would lose full turns.
	if (AttachParent == nullptr || bAbsoluteRotation)
	{
		SetRelativeInternal(WorldToRelativeLocation(NewLocation), NewRotation, RelativeScale3D, bSweep, OutSweepHitResult, Teleport);
	}
	else
	{
		SetWorldLocationAndRotation(NewLocation, NewRotation.Quaternion(), bSweep, OutSweepHitResult, Teleport);
	}
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool bSweep,
	FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// Both parts go in with one call, so there is one sweep and one propagation, and no moment at
	// which only the location has changed.
	SetRelativeInternal(WorldToRelativeLocation(NewLocation), WorldToRelativeRotation(NewRotation).Rotator(), RelativeScale3D, bSweep,
		OutSweepHitResult, Teleport);
}

void USceneComponent::AddWorldOffset(const FVector& DeltaLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetWorldLocation(GetComponentLocation() + DeltaLocation, bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddWorldRotation(const FRotator& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	AddWorldRotation(DeltaRotation.Quaternion(), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddWorldRotation(const FQuat& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// The delta on the left turns about the world axes. AddLocalRotation puts it on the right,
	// which turns about the component's own axes.
	SetWorldRotation(DeltaRotation * GetComponentQuat(), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddLocalOffset(const FVector& DeltaLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	// Rotates the offset into world axes but leaves out scale: an offset of 10 on a component
	// scaled by 2 moves it 10 world units, not 20.
	AddWorldOffset(ComponentToWorld.TransformVectorNoScale(DeltaLocation), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddLocalRotation(const FRotator& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	AddLocalRotation(DeltaRotation.Quaternion(), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::AddLocalRotation(const FQuat& DeltaRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	SetWorldRotation(GetComponentQuat() * DeltaRotation, bSweep, OutSweepHitResult, Teleport);
}

// Writes the cache directly and leaves the relative fields alone. The value lasts until the next
// UpdateComponentToWorld, which recomputes it from those fields.
void USceneComponent::SetComponentToWorld(const FTransform& NewComponentToWorld)
{
	ComponentToWorld = NewComponentToWorld;
	bComponentToWorldUpdated = true;
	OnComponentTransformChanged(EUpdateTransformFlags::None, ETeleportType::None);
	UpdateChildTransforms(EUpdateTransformFlags::PropagateFromParent, ETeleportType::None);
}

// ---- Attachment ----

void USceneComponent::RemoveFromParentList()
{
	// Edits only the parent's list. It must run while AttachParent still names the old parent, and
	// the caller has to reassign AttachParent afterwards, or the two sides of the link disagree.
	if (AttachParent != nullptr)
	{
		std::erase(AttachParent->AttachChildren, this);
	}
}

void USceneComponent::SetupAttachment(USceneComponent* InParent, const std::string& InSocketName)
{
	// A cycle would make the parent walks and the recursive child updates run without end. The
	// component itself is tested separately because IsAttachedTo starts at its parent.
	if (InParent == this || (InParent != nullptr && InParent->IsAttachedTo(this)))
	{
		UE_LOG(LogEngine, Warning, "SetupAttachment of %s would make a cycle; ignored", GetName());
		return;
	}
	// A registered component goes through AttachToComponent, which also calls OnAttachmentChanged.
	if (IsRegistered())
	{
		if (InParent != nullptr)
		{
			AttachToComponent(InParent, FAttachmentTransformRules::KeepRelativeTransform, InSocketName);
		}
		return;
	}
	// The relative values are not converted, so the component takes up the same offset within its
	// new parent.
	RemoveFromParentList();
	AttachParent = InParent;
	AttachSocketName = InSocketName;
	if (InParent != nullptr)
	{
		InParent->AttachChildren.push_back(this);
	}
	UpdateComponentToWorld();
}

// Applies a separate rule to location, rotation and scale. It returns false and changes nothing
// for a null parent or one that would close a cycle.
bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules,
	const std::string& SocketName)
{
	if (Parent == nullptr || Parent == this || Parent->IsAttachedTo(this))
	{
		return false;
	}
	// Already attached there: this reports success without applying the rules, so a snap rule does
	// not reset the offset.
	if (Parent == AttachParent && SocketName == AttachSocketName)
	{
		return true;
	}
	// Saved before the link changes, because the KeepWorld rules need the old placement.
	const FTransform World = ComponentToWorld;
	RemoveFromParentList();
	AttachParent = Parent;
	AttachSocketName = SocketName;
	Parent->AttachChildren.push_back(this);

	const FTransform ParentTransform = GetParentTransformForAttachment();
	const FTransform RelativeToParent = World.GetRelativeTransform(ParentTransform);
	// For a saved world X of 120 and a new unrotated, unscaled parent at X=100, KeepWorld stores
	// 20, KeepRelative leaves the old offset and SnapToTarget stores 0. An absolute part kept in
	// the world stores the world value itself.
	switch (AttachmentRules.LocationRule)
	{
	case EAttachmentRule::KeepRelative: break;
	case EAttachmentRule::KeepWorld:
		RelativeLocation = bAbsoluteLocation ? World.GetTranslation() : RelativeToParent.GetTranslation();
		break;
	case EAttachmentRule::SnapToTarget: RelativeLocation = FVector::ZeroVector; break;
	}
	switch (AttachmentRules.RotationRule)
	{
	case EAttachmentRule::KeepRelative: break;
	case EAttachmentRule::KeepWorld: RelativeRotation = bAbsoluteRotation ? World.Rotator() : RelativeToParent.Rotator(); break;
	case EAttachmentRule::SnapToTarget: RelativeRotation = FRotator::ZeroRotator; break;
	}
	switch (AttachmentRules.ScaleRule)
	{
	case EAttachmentRule::KeepRelative: break;
	case EAttachmentRule::KeepWorld: RelativeScale3D = bAbsoluteScale ? World.GetScale3D() : RelativeToParent.GetScale3D(); break;
	case EAttachmentRule::SnapToTarget: RelativeScale3D = FVector::OneVector; break;
	}
	// The fields above were written without SetRelativeInternal, so the update is made here,
	// before OnAttachmentChanged runs.
	UpdateComponentToWorld();
	OnAttachmentChanged();
	return true;
}

void USceneComponent::DetachFromComponent(const FDetachmentTransformRules& DetachmentRules)
{
	if (AttachParent == nullptr)
	{
		return;
	}
	// Without a parent, relative values are world values, so KeepWorld can copy them straight in.
	// A part under another rule keeps its number, which is now measured from the world origin.
	const FTransform World = ComponentToWorld;
	RemoveFromParentList();
	AttachParent = nullptr;
	AttachSocketName.clear();
	if (DetachmentRules.LocationRule == EDetachmentRule::KeepWorld)
	{
		RelativeLocation = World.GetTranslation();
	}
	if (DetachmentRules.RotationRule == EDetachmentRule::KeepWorld)
	{
		RelativeRotation = World.Rotator();
	}
	if (DetachmentRules.ScaleRule == EDetachmentRule::KeepWorld)
	{
		RelativeScale3D = World.GetScale3D();
	}
	UpdateComponentToWorld();
	OnAttachmentChanged();
}

void USceneComponent::GetChildrenComponents(bool bIncludeAllDescendants, std::vector<USceneComponent*>& Children) const
{
	Children.clear();
	for (USceneComponent* Child : AttachChildren)
	{
		Children.push_back(Child);
	}
	if (bIncludeAllDescendants)
	{
		// Children doubles as a work queue, which gives breadth-first order: with B and C as
		// direct children and D under B, the result is B, C, D. An index is used because push_back
		// can reallocate the vector and invalidate iterators.
		for (size_t Index = 0; Index < Children.size(); ++Index)
		{
			for (USceneComponent* Grandchild : Children[Index]->AttachChildren)
			{
				Children.push_back(Grandchild);
			}
		}
	}
}

USceneComponent* USceneComponent::GetChildComponent(int32 ChildIndex) const
{
	return ChildIndex >= 0 && ChildIndex < GetNumChildrenComponents() ? AttachChildren[ChildIndex] : nullptr;
}

bool USceneComponent::IsAttachedTo(const USceneComponent* TestComp) const
{
	if (TestComp == nullptr)
	{
		return false;
	}
	for (const USceneComponent* Parent = AttachParent; Parent != nullptr; Parent = Parent->AttachParent)
	{
		if (Parent == TestComp)
		{
			return true;
		}
	}
	return false;
}

AActor* USceneComponent::GetAttachmentRootActor() const
{
	const USceneComponent* Top = this;
	while (Top->AttachParent != nullptr)
	{
		Top = Top->AttachParent;
	}
	// The top component can belong to a different actor than this one, and the result is null if
	// it has no owner.
	return Top->GetOwner();
}

// ---- Sockets ----

FTransform USceneComponent::GetSocketTransform(const std::string& InSocketName, ERelativeTransformSpace TransformSpace) const
{
	// The socket name has no effect here: the component's own transform stands in for any socket.
	switch (TransformSpace)
	{
	case RTS_World: return ComponentToWorld;
	case RTS_Actor:
	{
		const AActor* Actor = GetOwner();
		return Actor ? ComponentToWorld.GetRelativeTransform(Actor->GetActorTransform()) : ComponentToWorld;
	}
	case RTS_Component:
	case RTS_ParentBoneSpace: return FTransform::Identity;
	}
	return ComponentToWorld;
}

FVector USceneComponent::GetSocketLocation(const std::string& InSocketName) const
{
	return GetSocketTransform(InSocketName, RTS_World).GetTranslation();
}

FRotator USceneComponent::GetSocketRotation(const std::string& InSocketName) const
{
	return GetSocketTransform(InSocketName, RTS_World).Rotator();
}

FQuat USceneComponent::GetSocketQuaternion(const std::string& InSocketName) const
{
	return GetSocketTransform(InSocketName, RTS_World).GetRotation();
}

// ---- Visibility ----

void USceneComponent::SetVisibility(bool bNewVisibility, bool bPropagateToChildren)
{
	// The callback runs only on a real change, but propagation below goes ahead regardless, since
	// a child may differ from its parent.
	if (bVisible != bNewVisibility)
	{
		bVisible = bNewVisibility;
		OnVisibilityChanged();
	}
	if (bPropagateToChildren)
	{
		for (USceneComponent* Child : std::vector<USceneComponent*>(AttachChildren))
		{
			Child->SetVisibility(bNewVisibility, true);
		}
	}
}

void USceneComponent::ToggleVisibility(bool bPropagateToChildren)
{
	// Children receive this component's new value and are not flipped one by one.
	SetVisibility(!bVisible, bPropagateToChildren);
}

void USceneComponent::SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren)
{
	if (bHiddenInGame != bNewHidden)
	{
		bHiddenInGame = bNewHidden;
		OnHiddenInGameChanged();
	}
	if (bPropagateToChildren)
	{
		for (USceneComponent* Child : std::vector<USceneComponent*>(AttachChildren))
		{
			Child->SetHiddenInGame(bNewHidden, true);
		}
	}
}

bool USceneComponent::IsVisible() const
{
	// Looks at this component and its owner, not at attachment parents, so a component under a
	// hidden parent can still return true.
	const AActor* Actor = GetOwner();
	return bVisible && !bHiddenInGame && (Actor == nullptr || !Actor->IsHidden());
}

// ---- Life cycle ----

void USceneComponent::OnRegister()
{
	Super::OnRegister();
	// Fills the cache and bounds even for a component left at its default placement, on which no
	// setter has run.
	UpdateComponentToWorld();
}

void USceneComponent::OnUnregister()
{
	Super::OnUnregister();
}

void USceneComponent::OnComponentDestroyed(bool bDestroyingHierarchy)
{
	Super::OnComponentDestroyed(bDestroyingHierarchy);
	if (bDestroyingHierarchy)
	{
		return;
	}
	// Destroyed alone: its children stay in the world where they are.
	for (USceneComponent* Child : std::vector<USceneComponent*>(AttachChildren))
	{
		// Children are moved before this component detaches, because detaching clears
		// AttachParent. The loop needs its copy, since both calls erase the child from
		// AttachChildren.
		if (AttachParent != nullptr)
		{
			Child->AttachToComponent(AttachParent, FAttachmentTransformRules::KeepWorldTransform);
		}
		else
		{
			Child->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
		}
	}
	DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
}

void USceneComponent::ApplyWorldOffset(const FVector& InOffset, bool bWorldShift)
{
	// Other attached components follow their parent, and adding the offset to them as well would
	// move them twice.
	if (AttachParent == nullptr || bAbsoluteLocation)
	{
		RelativeLocation += InOffset;
		UpdateComponentToWorld(EUpdateTransformFlags::None, ETeleportType::TeleportPhysics);
	}
}

// Cuts links by writing the fields directly, without the transform update and OnAttachmentChanged
// call of a normal detach.
void USceneComponent::BeginDestroy()
{
	// Never leave a parent or child pointing at freed memory.
	if (AttachParent != nullptr && !AttachParent->HasAnyFlags(RF_BeginDestroyed))
	{
		RemoveFromParentList();
	}
	AttachParent = nullptr;
	for (USceneComponent* Child : AttachChildren)
	{
		if (Child != nullptr && !Child->HasAnyFlags(RF_BeginDestroyed))
		{
			Child->AttachParent = nullptr;
		}
	}
	AttachChildren.clear();
	Super::BeginDestroy();
}
